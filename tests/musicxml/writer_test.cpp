// Writing the host's changes back into the score: each kind of change
// touches only its own notes, spells pitches in the key, and refuses what
// the score cannot take.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <filesystem>
#include <pugixml.hpp>

#include "host/host_records.h"
#include "score_helpers.h"
#include "tessaro/musicxml/score.h"

namespace fs = std::filesystem;
using namespace musicxml_test;
using tessaro::Document;
using tessaro::EntryRecord;
using tessaro::FrameKey;
using tessaro::musicxml::Score;
using tessaro::musicxml::ScoreError;

namespace {

const std::string kSample = std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml";

EntryRecord& At(Document& doc, FrameKey key, std::size_t index) { return doc.layers.at(key).entries.at(index); }

// The <note> elements of one measure of one part in the written text.
std::vector<pugi::xml_node> Notes(pugi::xml_document& out, const std::string& text, const char* part, int measure) {
    out.load_string(text.c_str());
    std::vector<pugi::xml_node> notes;
    std::string path = std::string("/score-partwise/part[@id='") + part + "']/measure[" + std::to_string(measure) + "]/note";
    for (auto n : out.select_nodes(path.c_str())) notes.push_back(n.node());
    return notes;
}

std::vector<std::string> ChildNames(pugi::xml_node n) {
    std::vector<std::string> names;
    for (auto c : n.children())
        if (c.type() == pugi::node_element) names.push_back(c.name());
    return names;
}

std::string PitchText(pugi::xml_node note) {
    pugi::xml_node p = note.child("pitch");
    return std::string(p.child_value("step")) + p.child_value("alter") + p.child_value("octave");
}

class Writer : public testing::Test {
protected:
    void SetUp() override { score = Score::Open(kSample, doc); }
    std::vector<EntryView> Reread(const std::string& text) {
        Document again;
        Score::FromText(text, again);
        return Entries(again);
    }
    Document doc;
    std::unique_ptr<Score> score;
};

TEST_F(Writer, AddedChordNoteTakesTheEntrysRhythmVoiceStaffAndStemOnly) {
    SetPitches(At(doc, {2, 1, 0}, 0), {{2, 0}, {4, 0}, {7, 0}});  // B4 D5 + G5
    EXPECT_EQ(score->Apply(doc), 1u);
    std::string text = score->Text();
    pugi::xml_document out;
    auto notes = Notes(out, text, "P2", 1);
    ASSERT_EQ(notes.size(), 8u);
    EXPECT_EQ(PitchText(notes[2]), "G5");
    EXPECT_EQ(ChildNames(notes[2]),
              (std::vector<std::string>{"chord", "pitch", "duration", "voice", "type", "stem", "staff"}));
    EXPECT_STREQ(notes[2].child_value("duration"), "2");
    EXPECT_STREQ(notes[2].child_value("stem"), "up");
    EXPECT_FALSE(notes[3].child("chord"));  // the next entry starts after it
    EXPECT_EQ(Reread(text), Entries(doc));
}

TEST_F(Writer, PitchesAreSpelledInTheKeyWithTheirAccidentals) {
    SetPitches(At(doc, {1, 1, 0}, 0), {{-1, -1}});  // G major: F natural 4
    SetPitches(At(doc, {1, 1, 0}, 1), {{3, 1}});    // C sharp 5
    SetPitches(At(doc, {1, 3, 0}, 0), {{-1, 0}});   // F sharp 4 as it was: unchanged
    EXPECT_EQ(score->Apply(doc), 2u);
    pugi::xml_document out;
    auto notes = Notes(out, score->Text(), "P1", 1);
    EXPECT_EQ(PitchText(notes[0]), "F4");
    EXPECT_STREQ(notes[0].child_value("accidental"), "natural");
    EXPECT_EQ(PitchText(notes[1]), "C15");
    EXPECT_STREQ(notes[1].child_value("accidental"), "sharp");
    // The note keeps what is its own: lyric and slur stay.
    EXPECT_STREQ(notes[0].child("lyric").child_value("text"), "Sing");
    EXPECT_TRUE(notes[0].child("notations").child("slur"));
}

TEST_F(Writer, AnEntryTurnedIntoARestLosesPitchStemAndTieOnly) {
    SetPitches(At(doc, {1, 3, 0}, 2), {});  // the tied C5
    SetPitches(At(doc, {2, 1, 0}, 1), {});  // the chord B4 G5
    EXPECT_EQ(score->Apply(doc), 2u);
    std::string text = score->Text();
    pugi::xml_document out;
    auto flute = Notes(out, text, "P1", 3);
    ASSERT_EQ(flute.size(), 3u);
    EXPECT_EQ(ChildNames(flute[2]), (std::vector<std::string>{"rest", "duration", "voice", "type"}));
    pugi::xml_document out2;
    auto piano = Notes(out2, text, "P2", 1);
    ASSERT_EQ(piano.size(), 6u);  // the chord note went with it
    EXPECT_TRUE(piano[2].child("rest"));
    EXPECT_STREQ(piano[2].child_value("staff"), "1");
    EXPECT_EQ(Reread(text), Entries(doc));
}

TEST_F(Writer, ARestTurnedIntoNotesBecomesAChord) {
    SetPitches(At(doc, {1, 2, 0}, 3), {{1, 0}, {3, 0}});  // rest -> A4 C5
    score->Apply(doc);
    std::string text = score->Text();
    pugi::xml_document out;
    auto notes = Notes(out, text, "P1", 2);
    ASSERT_EQ(notes.size(), 5u);
    EXPECT_EQ(PitchText(notes[3]), "A4");
    EXPECT_FALSE(notes[3].child("rest"));
    EXPECT_EQ(PitchText(notes[4]), "C5");
    EXPECT_TRUE(notes[4].child("chord"));
    EXPECT_EQ(Reread(text), Entries(doc));
}

TEST_F(Writer, WhatTheScoreCannotTakeIsRefusedAndTheTreeKept) {
    std::string before = score->Text();
    SetPitches(At(doc, {1, 1, 0}, 0), {{5, 0}});
    tc::qxentry::duration.set(At(doc, {1, 2, 0}, 0).data(), 1024);
    EXPECT_THROW(score->Apply(doc), ScoreError);
    EXPECT_EQ(score->Text(), before);

    Document other;
    auto second = Score::Open(kSample, other);
    other.layers.at({3, 2, 0}).entries.pop_back();
    try {
        second->Apply(other);
        ADD_FAILURE() << "a removed entry was accepted";
    } catch (const ScoreError& e) {
        EXPECT_NE(std::string(e.what()).find("removed"), std::string::npos) << e.what();
    }
}

// A plug-in may move entries to another layer of their staff and measure
// (Layer Swap does): their notes take the voice the reader gives that layer,
// and moving them back gives the score back byte for byte.
TEST_F(Writer, EntriesMovedToAnotherLayerTakeItsVoice) {
    const std::string original = score->Text();
    auto move = [this](FrameKey from, int16_t layer) {
        FrameKey to = from;
        to.layer = layer;
        doc.layers[to].entries = doc.layers.at(from).entries;
        doc.layers.at(from).entries.clear();
    };
    auto voices = [](const std::string& text, const char* part, int measure) {
        pugi::xml_document xml;
        std::vector<std::string> found;
        for (pugi::xml_node n : Notes(xml, text, part, measure)) found.push_back(n.child_value("voice"));
        return found;
    };
    // The piano's upper staff (voice 1) and lower staff (voice 5) in measure 1.
    move({2, 1, 0}, 1);
    move({3, 1, 0}, 1);
    ASSERT_GT(score->Apply(doc), 0u);
    const std::string moved = score->Text();
    const std::vector<std::string> m1 = voices(moved, "P2", 1);
    EXPECT_EQ(std::count(m1.begin(), m1.end(), "2") + std::count(m1.begin(), m1.end(), "6"),
              static_cast<std::ptrdiff_t>(m1.size()));
    EXPECT_NE(std::find(m1.begin(), m1.end(), "2"), m1.end());
    EXPECT_NE(std::find(m1.begin(), m1.end(), "6"), m1.end());
    for (const std::string& v : voices(moved, "P2", 2)) EXPECT_TRUE(v == "1" || v == "5") << v;
    EXPECT_EQ(Reread(moved), Entries(doc));

    move({2, 1, 1}, 0);
    move({3, 1, 1}, 0);
    score->Apply(doc);
    EXPECT_EQ(score->Text(), original);

    // Another place in the measure is not a layer's move: refused, nothing written.
    tc::qxentry::elapsed.set(At(doc, {1, 1, 0}, 1).data(), 100);
    EXPECT_THROW(score->Apply(doc), ScoreError);
    EXPECT_EQ(score->Text(), original);
}

TEST(WriterChords, RemovingAChordsFirstNoteKeepsWhatBelongsToTheChord) {
    // The first note carries the chord's lyric and beam, and its own tie and accidental.
    std::string xml =
        "<score-partwise><part-list><score-part id=\"P\"><part-name>V</part-name></score-part></part-list>"
        "<part id=\"P\"><measure><attributes><divisions>1</divisions></attributes>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><tie type=\"start\"/>"
        "<voice>1</voice><type>whole</type><accidental>natural</accidental><notations><tied type=\"start\"/>"
        "<fermata/></notations><lyric><text>la</text></lyric></note>"
        "<note><chord/><pitch><step>E</step><alter>-1</alter><octave>4</octave></pitch><duration>4</duration>"
        "<voice>1</voice><type>whole</type><accidental>flat</accidental></note>"
        "<note><chord/><pitch><step>G</step><octave>4</octave></pitch><duration>4</duration><voice>1</voice>"
        "<type>whole</type></note></measure>"
        "<measure><note><rest measure=\"yes\"/><duration>4</duration><voice>1</voice></note></measure></part></score-partwise>";
    Document doc;
    auto score = Score::FromText(xml, doc);
    SetPitches(At(doc, {1, 1, 0}, 0), {{2, -1}, {4, 0}});  // C4 removed
    SetPitches(At(doc, {1, 2, 0}, 0), {{0, 0}});            // the measure rest becomes C4
    EXPECT_EQ(score->Apply(doc), 2u);
    std::string text = score->Text();
    pugi::xml_document out;
    out.load_string(text.c_str());
    auto notes = out.select_nodes("//note");
    ASSERT_EQ(notes.size(), 3u);
    pugi::xml_node head = notes[0].node();
    EXPECT_EQ(PitchText(head), "E-14");
    EXPECT_FALSE(head.child("chord"));
    EXPECT_FALSE(head.child("tie"));
    EXPECT_FALSE(head.child("notations").child("tied"));
    EXPECT_TRUE(head.child("notations").child("fermata"));
    EXPECT_STREQ(head.child_value("accidental"), "flat");
    EXPECT_STREQ(head.child("lyric").child_value("text"), "la");
    EXPECT_TRUE(notes[1].node().child("chord"));
    pugi::xml_node filled = notes[2].node();
    EXPECT_EQ(PitchText(filled), "C4");
    EXPECT_STREQ(filled.child_value("type"), "whole");  // a whole-measure rest had no type
    Document again;
    Score::FromText(text, again);
    EXPECT_EQ(Entries(again), Entries(doc));
}

TEST(WriterFiles, EncodingsReferencesAndLayoutComeBackAsWritten) {
    std::string body =
        "<!DOCTYPE score-partwise [ <!ENTITY composer \"Ren\xe9\"> ]>\n<score-partwise>\r\n"
        "  <!-- a comment --><?app keep this?>\n  <part-list><score-part id='P' x='say \"hi\"'>"
        "<part-name>Fl\xf6te &amp; &composer; &#233;</part-name></score-part></part-list>\n"
        "  <part id=\"P\"><measure><attributes><divisions>1</divisions></attributes>"
        "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note>"
        "</measure></part>\n</score-partwise>\n";
    std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n" + body;
    Document doc;
    auto score = Score::FromText(latin1, doc);
    EXPECT_EQ(score->Staves()[0].partName, "Fl\xc3\xb6te & &composer; \xc3\xa9");
    // Every byte as written: line ends (CR LF and LF alike), quotes, references.
    EXPECT_EQ(score->Text(), latin1);

    // UTF-16 with its byte-order mark comes back in UTF-16, byte for byte.
    std::string utf16 = "\xff\xfe";
    for (char c : std::string("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<score-partwise><part-list><score-part id=\"P\"/>"
                              "</part-list><part id=\"P\"><measure><note><rest/><duration>1</duration></note></measure>"
                              "</part></score-partwise>\n")) {
        utf16 += c;
        utf16 += '\0';
    }
    Document wide;
    auto fromUtf16 = Score::FromText(utf16, wide);
    EXPECT_EQ(Entries(wide).size(), 1u);
    EXPECT_EQ(fromUtf16->Text(), utf16);
}

// Line breaks come back as the file has them, also where the writer adds
// a line (a new chord note takes the indentation of the note before it);
// the declaration keeps its quotes.
TEST(WriterFiles, LineBreaksAndTheDeclarationComeBackAsWritten) {
    for (const std::string br : {"\n", "\r\n", "\r"}) {
        const std::string xml = "<?xml version='1.0' encoding='UTF-8'?>" + br + "<score-partwise>" + br +
                                "  <part-list><score-part id=\"P\"/></part-list>" + br + "  <part id=\"P\">" + br +
                                "    <measure>" + br + "      <note>" + br + "        <pitch><step>C</step><octave>4</octave></pitch>" +
                                br + "        <duration>4</duration>" + br + "        <type>whole</type>" + br + "      </note>" + br +
                                "    </measure>" + br + "  </part>" + br + "</score-partwise>" + br;
        Document doc;
        auto score = Score::FromText(xml, doc);
        EXPECT_EQ(score->Text(), xml) << "unchanged, byte for byte";
        SetPitches(doc.layers.begin()->second.entries[0], {{0, 0}, {2, 0}});
        ASSERT_EQ(score->Apply(doc), 1u);
        std::string text = score->Text();
        EXPECT_NE(text.find(br + "      <note>" + br + "        <chord/>"), std::string::npos) << text;
        for (std::size_t at = text.find(br); at != std::string::npos; at = text.find(br, at)) text.erase(at, br.size());
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << "no other line break";
        EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8'?>", 0), 0u);
    }
}

TEST(WriterFiles, CompressedAndPlainFilesRoundTrip) {
    fs::path dir = fs::temp_directory_path() / ("tonecross-writer-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Document doc;
    auto score = Score::Open(kSample, doc);
    SetPitches(At(doc, {1, 1, 0}, 0), {{0, 0}, {2, 0}});
    std::string mxl = (dir / "out.mxl").string();
    EXPECT_EQ(score->Save(doc, mxl), 1u);
    Document fromMxl;
    auto reread = Score::Open(mxl, fromMxl);
    EXPECT_TRUE(reread->File().compressed);
    EXPECT_EQ(Entries(fromMxl), Entries(doc));
    // Written again as a compressed file, the archive keeps its other members.
    std::string again = (dir / "again.mxl").string();
    reread->Save(fromMxl, again);
    EXPECT_EQ(tessaro::musicxml::ReadScoreFile(again).rootPath, reread->File().rootPath);
    // The bytes written are the bytes encoded, and encoding is repeatable:
    // no clock time reaches an archive.
    const std::string encoded = tessaro::musicxml::EncodeScoreFile(reread->Text(), reread->File(), true, again);
    EXPECT_EQ(tessaro::musicxml::ReadScoreBytes("again.mxl", encoded).xml, reread->Text());
    std::ifstream written(again, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), encoded);
    const std::string fresh = tessaro::musicxml::EncodeScoreFile(score->Text(), score->File(), true, mxl);
    std::ifstream first(mxl, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(first), {}), fresh);

    EXPECT_THROW(score->Save(doc, (dir / "missing" / "out.musicxml").string()), tessaro::musicxml::FileError);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
    EXPECT_EQ(files, 2u) << "no temporary file is left behind";
    fs::remove_all(dir);
}

}  // namespace
