// Sessions: a score read from a file or from its bytes, the plug-in run on
// it, and several scores open at once without touching each other.
#include <gtest/gtest.h>

#include <fstream>
#include <pugixml.hpp>
#include <sstream>

#include "command_runner.h"
#include "score_helpers.h"
#include "tessaro/driver/module_loader.h"
#include "tessaro/model/host_state.h"
#include "tessaro/session/score_session.h"

using namespace musicxml_test;
using tessaro::session::Operation;
using tessaro::session::ScoreSession;

namespace {

const std::string kSample = std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml";

// Loads the plug-in from its default path and throws the loader's message on failure, so a test
// stops with the reason rather than a null reference.
tessaro::PluginDriver& Plugin() {
    std::string error;
    tessaro::PluginDriver* plugin = tessaro::session::LoadPlugin(tessaro::DefaultPluginPath(), error);
    if (!plugin) throw std::runtime_error(error);
    return *plugin;
}

TEST(Session, BytesReadLikeTheFileAndClosingLeavesTheHostWithoutTheDocument) {
    // Counted before opening, so the check does not depend on documents other tests left open.
    const std::size_t open = tessaro::Host().documents.size();
    {
        auto fromFile = ScoreSession::Open(kSample);
        auto fromBytes = ScoreSession::FromBytes("upload.musicxml", Slurp(kSample));
        // A session from the file and one from its bytes under another name must yield the same
        // entries and the same score text.
        EXPECT_EQ(Entries(fromFile->Doc()), Entries(fromBytes->Doc()));
        EXPECT_EQ(fromFile->Score().Text(), fromBytes->Score().Text());
        EXPECT_EQ(tessaro::Host().documents.size(), open + 2);
    }
    // Both sessions are destroyed at the end of the block, and the host's document list must be
    // back to its starting size.
    EXPECT_EQ(tessaro::Host().documents.size(), open);
    // Truncated XML is refused with a ScoreError.
    EXPECT_THROW(ScoreSession::FromBytes("bad.musicxml", "<score-partwise><part"), tessaro::musicxml::ScoreError);
}

TEST(Session, AnOperationChangesOnlyItsOwnScore) {
    auto first = ScoreSession::Open(kSample);
    auto second = ScoreSession::Open(kSample);
    // Captured before the operation on the first session, which must not reach the second.
    const auto untouched = Entries(second->Doc());
    auto outcome = tessaro::session::RunOperation(*first, Plugin(), Operation::Merge, first->Select("1:1-4"),
                                                  first->Select("2:1-4"));
    ASSERT_TRUE(outcome.done);
    EXPECT_TRUE(outcome.alerts.empty());
    EXPECT_NE(Entries(first->Doc()), untouched);
    EXPECT_EQ(Entries(second->Doc()), untouched);
}

TEST(Session, ARefusedSourceReportsItsAlert) {
    auto score = ScoreSession::Open(kSample);
    // The source spans slots 1 and 2, while the plug-in takes one staff as source, as its alert in
    // the command-line test says.
    auto outcome = tessaro::session::RunOperation(*score, Plugin(), Operation::Unisons, score->Select("1-2:1"),
                                                  score->Select("2:1"));
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.sourceRefused);
    ASSERT_EQ(outcome.alerts.size(), 1u);
    EXPECT_EQ(outcome.alerts[0].title, "Source Set Error");
}

// ---- transposing instruments ------------------------------------------------

// A note as a test score writes it: "F#4", "Bb3", "C5".
std::string NoteXml(const std::string& name, const std::string& type = "quarter", bool chord = false) {
    std::string alter;
    // A three-character name has its accidental in the middle: "F#4" gives alter 1 and "Bb3" alter
    // -1; the step is the first character and the octave the last.
    if (name.size() == 3) alter = name[1] == '#' ? "1" : "-1";
    // Every note lasts one division in voice 1; callers edit the duration text where they need
    // another.
    return "<note>" + std::string(chord ? "<chord/>" : "") + "<pitch><step>" + name.substr(0, 1) + "</step>" +
           (alter.empty() ? "" : "<alter>" + alter + "</alter>") + "<octave>" + name.substr(name.size() - 1) +
           "</octave></pitch><duration>1</duration><voice>1</voice><type>" + type + "</type></note>";
}

std::string PartXml(const std::string& id, int fifths, const std::string& transpose, const std::vector<std::string>& notes) {
    // One 4/4 measure with one division to a quarter; transpose is inserted whole into the
    // attributes, empty for concert parts.
    std::string xml = "<part id=\"" + id + "\"><measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>" +
                      std::to_string(fifths) + "</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>" +
                      transpose + "</attributes>";
    for (const auto& n : notes) xml += NoteXml(n);
    return xml + "</measure></part>";
}

// The written pitches of each note entry of a part's first measure
// ("G4 B4"), a rest as "r".
std::vector<std::string> WrittenEntries(const std::string& text, const std::string& part) {
    pugi::xml_document doc;
    doc.load_string(text.c_str());
    std::vector<std::string> out;
    // Only the first measure of the part whose id matches is read.
    std::string path = "/score-partwise/part[@id='" + part + "']/measure[1]/note";
    for (auto n : doc.select_nodes(path.c_str())) {
        pugi::xml_node note = n.node();
        std::string name = note.child("rest") ? "r" : std::string(note.child("pitch").child_value("step"));
        const std::string alter = note.child("pitch").child_value("alter");
        // Alters 1 and -1 become # and b; any other alter is written in parentheses, such as
        // "(2)", so an unexpected spelling shows in the failure.
        name += alter == "1" ? "#" : alter == "-1" ? "b" : alter.empty() ? "" : "(" + alter + ")";
        if (!note.child("rest")) name += note.child("pitch").child_value("octave");
        // A chord note is added to the previous name, so one entry holding C5 and E5 reads "C5
        // E5".
        if (note.child("chord")) out.back() += " " + name;
        else out.push_back(name);
    }
    return out;
}

// A score in F major: flute 1 plays F4 A4 C5 Bb4, flute 2 a third above,
// and a transposing part plays flute 1's sounding notes, written as its
// player reads them. The three operations between the concert parts and
// the transposing one are checked on what is written back.
TEST(Session, TransposingInstrumentsAreComparedAtConcertPitchAndWrittenAsTheirPlayersRead) {
    // writtenFifths is the key T's player reads. For the clarinet in B flat, chromatic -2 means it
    // sounds two semitones below its written notes, so flute 1's F4 is written G4 and F major,
    // fifths -1, is read as G major, fifths 1.
    struct Instrument {
        const char* name;
        const char* transpose;
        int writtenFifths;
        std::vector<std::string> flute1;  // flute 1's notes, written for the instrument
        std::vector<std::string> flute2;  // flute 2's, likewise
    } instruments[] = {
        {"clarinet in B flat", "<diatonic>-1</diatonic><chromatic>-2</chromatic>", 1, {"G4", "B4", "D5", "C5"},
         {"B4", "D5", "F#5", "E5"}},
        {"clarinet in A", "<diatonic>-2</diatonic><chromatic>-3</chromatic>", -4, {"Ab4", "C5", "Eb5", "Db5"},
         {"C5", "Eb5", "G5", "F5"}},
        {"horn in F", "<diatonic>-4</diatonic><chromatic>-7</chromatic>", 0, {"C5", "E5", "G5", "F5"}, {"E5", "G5", "B5", "A5"}},
        {"trumpet in B flat", "<diatonic>-1</diatonic><chromatic>-2</chromatic>", 1, {"G4", "B4", "D5", "C5"},
         {"B4", "D5", "F#5", "E5"}},
        {"alto saxophone", "<diatonic>-5</diatonic><chromatic>-9</chromatic>", 2, {"D5", "F#5", "A5", "G5"},
         {"F#5", "A5", "C#6", "B5"}},
        {"tenor saxophone", "<diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1</octave-change>", 1,
         {"G5", "B5", "D6", "C6"}, {"B5", "D6", "F#6", "E6"}},
        {"guitar", "<chromatic>0</chromatic><octave-change>-1</octave-change>", -1, {"F5", "A5", "C6", "Bb5"},
         {"A5", "C6", "E6", "D6"}},
        {"bass clarinet", "<diatonic>-1</diatonic><chromatic>-2</chromatic><octave-change>-1</octave-change>", 1,
         {"G5", "B5", "D6", "C6"}, {"B5", "D6", "F#6", "E6"}},
        {"piccolo", "<diatonic>0</diatonic><chromatic>0</chromatic><octave-change>1</octave-change>", -1,
         {"F3", "A3", "C4", "Bb3"}, {"A3", "C4", "E4", "D4"}},
        {"double bass", "<diatonic>0</diatonic><chromatic>0</chromatic><octave-change>-1</octave-change><double/>", -1,
         {"F5", "A5", "C6", "Bb5"}, {"A5", "C6", "E6", "D6"}},
        {"glockenspiel", "<chromatic>0</chromatic><octave-change>2</octave-change>", -1, {"F2", "A2", "C3", "Bb2"},
         {"A2", "C3", "E3", "D3"}},
        {"clarinet in B flat, chromatic only", "<chromatic>-2</chromatic>", 1, {"G4", "B4", "D5", "C5"},
         {"B4", "D5", "F#5", "E5"}},
    };
    for (const auto& in : instruments) {
        SCOPED_TRACE(in.name);
        // Parts 1 and 2 are flutes in F major, fifths -1; part 3 is the transposing part, already
        // holding flute 1's music written for it.
        const std::string xml =
            "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\"><part-list>"
            "<score-part id=\"F1\"><part-name>Flute 1</part-name></score-part>"
            "<score-part id=\"F2\"><part-name>Flute 2</part-name></score-part>"
            "<score-part id=\"T\"><part-name>T</part-name></score-part></part-list>" +
            PartXml("F1", -1, "", {"F4", "A4", "C5", "Bb4"}) + PartXml("F2", -1, "", {"A4", "C5", "E5", "D5"}) +
            PartXml("T", in.writtenFifths, "<transpose>" + std::string(in.transpose) + "</transpose>", in.flute1) +
            "</score-partwise>";
        // As the expected results show, Unisons from flute 1 keeps all of T, Differences from
        // flute 1 leaves four rests, and Merge from flute 2 turns each entry into a two-note
        // chord.
        struct Run {
            Operation op;
            const char* source;
            std::vector<std::string> written;
        } runs[] = {
            {Operation::Unisons, "1:1", in.flute1},
            {Operation::Differences, "1:1", {"r", "r", "r", "r"}},
            {Operation::Merge, "2:1", {in.flute1[0] + " " + in.flute2[0], in.flute1[1] + " " + in.flute2[1],
                                       in.flute1[2] + " " + in.flute2[2], in.flute1[3] + " " + in.flute2[3]}},
        };
        for (const auto& run : runs) {
            // A fresh session for each run, so one operation's result is not the next one's input.
            auto score = ScoreSession::FromBytes("transposing.musicxml", xml);
            auto outcome = tessaro::session::RunOperation(*score, Plugin(), run.op, score->Select(run.source),
                                                          score->Select("3:1"));
            ASSERT_TRUE(outcome.done) << tessaro::session::OperationName(run.op);
            // The changed document is applied to the score before its text is taken, so the text
            // holds the operation's result.
            score->Score().Apply(score->Doc());
            const std::string text = score->Score().Text();
            EXPECT_EQ(WrittenEntries(text, "T"), run.written) << tessaro::session::OperationName(run.op);
            // Spelled in the written key: the parts' notes need no accidental.
            EXPECT_EQ(text.find("<accidental>"), std::string::npos) << tessaro::session::OperationName(run.op);
            // --show names them as written too.
            std::vector<std::string> shown;
            // The first destination's entries after the operation, joined as WrittenEntries joins
            // them, with "r" for an entry without notes.
            for (const auto& e : outcome.destination.at(0).entries) {
                std::string names;
                for (const auto& n : e.after) names += (names.empty() ? "" : " ") + n;
                shown.push_back(names.empty() ? "r" : names);
            }
            EXPECT_EQ(shown, run.written) << tessaro::session::OperationName(run.op);
        }
    }
}

// ---- measure by measure ---------------------------------------------------------

// Measures numbered from 10: flute and piano match in rhythm in the first
// and last measure, not in the second.
std::string ThreeMeasures(const std::vector<std::vector<std::string>>& flute, const std::vector<std::vector<std::string>>& piano) {
    // Measures are numbered from 10 in the file; only the first carries divisions, which the later
    // measures keep.
    auto part = [](const std::string& id, const std::vector<std::vector<std::string>>& measures) {
        std::string xml = "<part id=\"" + id + "\">";
        for (std::size_t m = 0; m < measures.size(); ++m) {
            xml += "<measure number=\"" + std::to_string(10 + m) + "\">";
            if (m == 0) xml += "<attributes><divisions>1</divisions></attributes>";
            for (const auto& n : measures[m]) {
                // Each note is given as name:type, such as "E5:half".
                const std::string name = n.substr(0, n.find(':')), type = n.substr(n.find(':') + 1);
                std::string note = NoteXml(name, type);
                // A half note is two quarters, so "<duration>1<", 12 characters, becomes
                // "<duration>2<".
                if (type == "half") note.replace(note.find("<duration>1<"), 12, "<duration>2<");
                xml += note;
            }
            xml += "</measure>";
        }
        return xml + "</part>";
    };
    return "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\"><part-list>"
           "<score-part id=\"P1\"><part-name>Flute</part-name></score-part>"
           "<score-part id=\"P2\"><part-name>Piano</part-name></score-part></part-list>" +
           part("P1", flute) + part("P2", piano) + "</score-partwise>";
}

// Measure 1 is q q h in both parts and measure 3 four quarters in both; measure 2 is q q h against
// h h.
const std::string kMeasures = ThreeMeasures(
    {{"C5:quarter", "D5:quarter", "E5:half"}, {"C5:quarter", "D5:quarter", "E5:half"},
     {"F5:quarter", "G5:quarter", "A5:quarter", "B5:quarter"}},
    {{"A4:quarter", "B4:quarter", "C5:half"}, {"A4:half", "B4:half"}, {"A4:quarter", "B4:quarter", "C5:quarter", "D5:quarter"}});

TEST(Session, OneDifferingMeasureLeavesTheWholeSelectionAloneAndSaysWhere) {
    auto score = ScoreSession::FromBytes("measures.musicxml", kMeasures);
    // One of the three measure pairs differs, so nothing is done, no source is refused, and no
    // change is recorded.
    auto outcome = tessaro::session::RunOperation(*score, Plugin(), Operation::Merge, score->Select("1:*"), score->Select("2:*"));
    EXPECT_FALSE(outcome.done);
    EXPECT_FALSE(outcome.sourceRefused);
    ASSERT_EQ(outcome.rhythmDifferences.size(), 1u);
    // The difference is named by the document's measure 2, not the file's 11, with layer 0.
    EXPECT_EQ(outcome.rhythmDifferences[0].Text(false), "m2 L0: source q q h, destination h h");
    EXPECT_TRUE(score->Changes().empty());

    // Measures laid on earlier ones: the k-th of each are compared, and the
    // source's measure follows where it differs.
    auto shifted = tessaro::session::RunOperation(*score, Plugin(), Operation::Merge, score->Select("1:2-3"),
                                                  score->Select("2:1-2"));
    // The source's measures 2 and 3 pair with the destination's 1 and 2: q q h matches q q h, but
    // four quarters meet h h, reported at the destination's measure 2 with the source's measure 3
    // and, given true, the slot.
    ASSERT_EQ(shifted.rhythmDifferences.size(), 1u);
    EXPECT_EQ(shifted.rhythmDifferences[0].Text(true), "slot 2 m2 L0 (source m3): source q q q q, destination h h");
}

TEST(Session, ByMeasureChangesTheMeasuresThatMatchAndReportsEachOne) {
    auto score = ScoreSession::FromBytes("measures.musicxml", kMeasures);
    tessaro::session::RunOptions byMeasure;
    // byMeasure makes each measure pair stand alone: pairs that match change, pairs that differ
    // are left and marked.
    byMeasure.byMeasure = true;
    auto outcome = tessaro::session::RunOperation(*score, Plugin(), Operation::Merge, score->Select("1:*"),
                                                  score->Select("2:*"), byMeasure);
    ASSERT_TRUE(outcome.done);
    ASSERT_EQ(outcome.measures.size(), 3u);
    // Merging adds the flute's note to each piano entry of a matched measure: three entries in
    // measure 1 and four in measure 3, seven in all.
    struct Expect { bool matched; std::size_t changed; tessaro::session::Match mark; } expected[] = {
        {true, 3, tessaro::session::Match::Matched}, {false, 0, tessaro::session::Match::Differs},
        {true, 4, tessaro::session::Match::Matched}};
    for (std::size_t m = 0; m < 3; ++m) {
        EXPECT_EQ(outcome.measures[m].sourceMeasure, static_cast<int16_t>(m + 1));
        EXPECT_EQ(outcome.measures[m].destinationMeasure, static_cast<int16_t>(m + 1));
        EXPECT_EQ(outcome.measures[m].matched, expected[m].matched) << m;
        EXPECT_EQ(outcome.measures[m].changedEntries, expected[m].changed) << m;
        EXPECT_EQ(outcome.destination.at(m).match, expected[m].mark) << m;
    }
    EXPECT_EQ(outcome.changedEntries, 7u);
    EXPECT_TRUE(outcome.rhythmDifferences.empty());

    // Each change, where the score has it: the third note of the piano's
    // first measure, which the file numbers 10.
    auto changes = score->Changes();
    ASSERT_EQ(changes.size(), 7u);
    // The third change is the piano's half note C5 in measure 1, starting at 2048 after two
    // quarters of 1024; noteIndex 2 counts from zero, and the flute's E5 is added to it.
    const auto& third = changes[2];
    EXPECT_EQ(third.where.slot, 2);
    EXPECT_EQ(third.where.measure, 1);
    EXPECT_EQ(third.where.layer, 0);
    EXPECT_EQ(third.where.position, 2048);
    EXPECT_EQ(third.where.source.partId, "P2");
    EXPECT_EQ(third.where.source.staffInPart, 1);
    EXPECT_EQ(third.where.source.measureNumber, "10");
    EXPECT_EQ(third.where.source.voice, "1");
    EXPECT_EQ(third.where.source.noteIndex, 2);
    EXPECT_EQ(third.before, (std::vector<std::string>{"C5"}));
    EXPECT_EQ(third.after, (std::vector<std::string>{"C5", "E5"}));
    // The fourth change is the first in the third measure, numbered 12 in the file, as measure 2
    // changed nothing.
    EXPECT_EQ(changes[3].where.source.measureNumber, "12");

    // Ranges of different lengths pair their k-th measures; positions apply
    // to the first and last measure of each.
    auto again = ScoreSession::FromBytes("measures.musicxml", kMeasures);
    // The source spans measures 1 to 3 and the destination only measure 3, so one pair forms:
    // source measure 1 with destination measure 3, both from position 1024.
    auto partial = tessaro::session::RunOperation(*again, Plugin(), Operation::Merge, again->Select("1:1@1024-3"),
                                                  again->Select("2:3@1024-3"), byMeasure);
    ASSERT_EQ(partial.measures.size(), 1u);
    EXPECT_EQ(partial.measures[0].sourceMeasure, 1);
    EXPECT_EQ(partial.measures[0].destinationMeasure, 3);
    EXPECT_FALSE(partial.measures[0].matched);  // D5 E5(half) against B4 C5 D5
}

TEST(Session, PitchesAFullChordCannotTakeAreCounted) {
    std::string twelve = NoteXml("C3");
    // C3 and eleven chord notes above it make a chord of twelve pitches.
    for (const char* n : {"D3", "E3", "F3", "G3", "A3", "B3", "C4", "D4", "E4", "F4", "G4"}) twelve += NoteXml(n, "quarter", true);
    const std::string xml = "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\"><part-list>"
                            "<score-part id=\"A\"/><score-part id=\"B\"/></part-list>" +
                            PartXml("A", 0, "", {"C5", "D5", "E5", "F5"}) + PartXml("B", 0, "", {"C5", "C5", "C5", "C5"}) +
                            "</score-partwise>";
    std::string full = xml;
    // The start of part B up to and including its first note; the replacement below swaps that
    // first C5 for the twelve-note chord.
    const std::string firstOfB = "<part id=\"B\"><measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>0"
                                 "</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time></attributes>" +
                                 NoteXml("C5");
    // find gives where this prefix begins; adding its length minus one note's length lands on the
    // first C5.
    full.replace(full.find(firstOfB) + firstOfB.size() - NoteXml("C5").size(), NoteXml("C5").size(), twelve);
    // Merge and Differences each expect one dropped pitch where the chord is full; Unisons expects
    // none.
    struct Case { Operation op; std::size_t dropped; } cases[] = {
        {Operation::Merge, 1}, {Operation::Differences, 1}, {Operation::Unisons, 0}};
    for (const auto& c : cases) {
        auto score = ScoreSession::FromBytes("full.musicxml", full);
        auto outcome = tessaro::session::RunOperation(*score, Plugin(), c.op, score->Select("1:1"), score->Select("2:1"));
        ASSERT_TRUE(outcome.done);
        EXPECT_EQ(outcome.droppedPitches, c.dropped) << tessaro::session::OperationName(c.op);
    }
}

// Entries keep their places in the measure through an operation: after a
// triplet each note still starts where the triplet puts it.
TEST(Session, ChangedEntriesKeepTheirPlaceInTheMeasure) {
    // With 3 divisions to a quarter, three triplet eighths of one division each fill the first
    // quarter.
    const std::string triplet = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
    auto part = [&](const std::string& id, const std::vector<std::string>& notes) {
        std::string xml = "<part id=\"" + id + "\"><measure number=\"1\"><attributes><divisions>3</divisions></attributes>";
        for (std::size_t i = 0; i < notes.size(); ++i) {
            std::string note = NoteXml(notes[i], i < 3 ? "eighth" : "half");
            // The first three notes keep duration 1 and get the triplet ratio; the fourth becomes
            // a half of 6 divisions, and the forward of 3 completes the 12-division measure.
            note.replace(note.find("<duration>1<"), 12, i < 3 ? "<duration>1<" : "<duration>6<");
            if (i < 3) note.replace(note.find("</note>"), 7, triplet + "</note>");
            xml += note;
        }
        return xml + "<forward><duration>3</duration></forward></measure></part>";
    };
    const std::string xml = "<?xml version=\"1.0\"?>\n<score-partwise version=\"4.0\"><part-list><score-part id=\"A\"/>"
                            "<score-part id=\"B\"/></part-list>" +
                            part("A", {"C5", "D5", "E5", "F5"}) + part("B", {"A4", "B4", "C5", "D5"}) + "</score-partwise>";
    auto score = ScoreSession::FromBytes("triplet.musicxml", xml);
    auto outcome = tessaro::session::RunOperation(*score, Plugin(), Operation::Merge, score->Select("1:1"), score->Select("2:1"));
    ASSERT_TRUE(outcome.done);
    std::vector<int32_t> positions;
    for (const auto& change : score->Changes()) positions.push_back(change.where.position);
    // A quarter spans 1024 here, so each triplet eighth spans 1024 / 3 = 341.33: the starts are 0,
    // 341, 683 and 1024, not multiples of a truncated 341.
    EXPECT_EQ(positions, (std::vector<int32_t>{0, 341, 683, 1024}));
}

}  // namespace
