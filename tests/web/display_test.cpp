// The copy of a score the page draws: every note carries its place as id
// (part, measure, index), whatever ids it had, and a timewise score is
// drawn as partwise.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include "tessaro/musicxml/score_file.h"
#include "tessaro/web/display.h"

namespace {

// The attribute text goes right after "<note", so it must begin with a space, as in Note("C", "
// id=\"mine\"").
std::string Note(const char* step, const char* attributes = "") {
    return std::string("<note") + attributes + "><pitch><step>" + step +
           "</step><octave>4</octave></pitch><duration>4</duration></note>";
}

// The two parts that both layouts below refer to.
const std::string kPartList =
    "<part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
    "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>";

// "part measure step id" for every note of a partwise score, in document order.
std::string Notes(const std::string& xml) {
    pugi::xml_document doc;
    // Failures are reported without stopping; Notes then returns a partial or empty string that
    // fails the caller's comparison.
    EXPECT_TRUE(doc.load_string(xml.c_str()));
    // Only partwise output is accepted here, so a copy left timewise fails at this check.
    EXPECT_TRUE(doc.child("score-partwise")) << xml;
    std::string out;
    for (pugi::xml_node part : doc.child("score-partwise").children("part"))
        for (pugi::xml_node measure : part.children("measure"))
            for (pugi::xml_node note : measure.children("note"))
                out += std::string(part.attribute("id").value()) + " " + measure.attribute("number").value() + " " +
                       note.child("pitch").child_value("step") + " " + note.attribute("id").value() + "|";
    return out;
}

// Ids take the form tcn-part-measure-index, with the index counting from 0 within each measure:
// the second note of P1 measure 1 becomes tcn-P1-1-1, and the note's own id "mine" is replaced.
TEST(DisplayCopy, NotesTakeTheirIndexAsIdAndTimewiseScoresBecomePartwise) {
    const std::string partwise = "<score-partwise version=\"4.0\">" + kPartList +
                                 "<part id=\"P1\"><measure number=\"1\">" + Note("C", " id=\"mine\"") + Note("D") +
                                 "</measure></part><part id=\"P2\"><measure number=\"1\">" + Note("E") +
                                 "</measure></part></score-partwise>";
    // Here measures hold parts; the copy must regroup them so that P1's measures 1 and 2 come
    // before P2's.
    const std::string timewise = "<score-timewise version=\"4.0\">" + kPartList + "<measure number=\"1\"><part id=\"P1\">" +
                                 Note("C") + "</part><part id=\"P2\">" + Note("E") +
                                 "</part></measure><measure number=\"2\"><part id=\"P1\">" + Note("D") +
                                 "</part><part id=\"P2\">" + Note("F") + "</part></measure></score-timewise>";
    struct Case {
        const char* what;
        std::string name, bytes, notes;
    };
    // The compressed case packs the same partwise text, so it must yield the same ids as the plain
    // one.
    const Case cases[] = {
        {"partwise, an id of its own replaced", "p.musicxml", partwise, "P1 1 C tcn-P1-1-0|P1 1 D tcn-P1-1-1|P2 1 E tcn-P2-1-0|"},
        {"compressed", "p.mxl",
         tessaro::musicxml::EncodeScoreFile(partwise, tessaro::musicxml::ScoreFile{}, true, "p.mxl"),
         "P1 1 C tcn-P1-1-0|P1 1 D tcn-P1-1-1|P2 1 E tcn-P2-1-0|"},
        {"timewise", "t.xml", timewise, "P1 1 C tcn-P1-1-0|P1 2 D tcn-P1-2-0|P2 1 E tcn-P2-1-0|P2 2 F tcn-P2-2-0|"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Notes(tessaro::web::DisplayCopy(c.name, c.bytes)), c.notes);
    }
    // An unclosed root makes DisplayCopy throw FileError instead of returning a partial copy.
    EXPECT_THROW(tessaro::web::DisplayCopy("bad.xml", "<score-partwise>"), tessaro::musicxml::FileError);
    // Part ids are free text; the note ids stay plain and distinct.
    EXPECT_EQ(tessaro::web::DisplayNoteId("P-1 x", 3, 2), "tcn-P_2d1_20x-3-2");
}

}  // namespace
