// How a MusicXML score becomes the host's document: slots, measures,
// layers, entries, durations, positions and pitches.
#include <gtest/gtest.h>

#include "score_helpers.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/score_records.h"
#include "tessaro/services/document_records.h"

using namespace musicxml_test;
using tessaro::Document;
using tessaro::FrameKey;
using tessaro::musicxml::KeyContext;
using tessaro::musicxml::Score;
using tessaro::musicxml::ScoreError;

namespace {

std::string Partwise(const std::string& partList, const std::string& parts) {
    return "<?xml version=\"1.0\"?>\n<score-partwise version=\"3.1\"><part-list>" + partList + "</part-list>" + parts +
           "</score-partwise>";
}

// A note; `extra` starting with <chord/> makes it a chord note.
std::string Note(const std::string& step, int octave, const std::string& type, const std::string& extra = "",
                 int duration = 1) {
    bool chord = extra.rfind("<chord/>", 0) == 0;
    return "<note>" + std::string(chord ? "<chord/>" : "") + "<pitch><step>" + step + "</step><octave>" +
           std::to_string(octave) + "</octave></pitch><duration>" + std::to_string(duration) + "</duration><type>" + type +
           "</type>" + (chord ? extra.substr(8) : extra) + "</note>";
}

std::vector<EntryView> Frame(const Document& doc, FrameKey key) {
    std::vector<EntryView> out;
    for (const auto& e : Entries(doc))
        if (e.frame == key) out.push_back(e);
    return out;
}

TEST(KeyValues, TonicLetterFromTheKeyValue) {
    struct Case { int16_t key; int16_t root; } cases[] = {
        {0x0000, 2}, {0x0001, 6}, {0x00FF, 5}, {0x0100, 0}, {0x01FE, 6}, {0x00F9, 2}, {0x0007, 2},
        {0x0200, -1}, {0x4000, -1}};
    for (const auto& c : cases) EXPECT_EQ(tessaro::musicxml::ScaleRootIndex(c.key), c.root) << std::hex << c.key;
}

TEST(KeyValues, PitchesCountStepsFromTheTonicAndAlterationsFromTheSignature) {
    // step counted from C, octave, alter -> displacement, raiseLower
    struct Case { int fifths; bool minor; int step, octave, alter; int16_t displacement, raiseLower; } cases[] = {
        {0, false, 0, 4, 0, 0, 0},     // C4 in C major: the tonic
        {0, false, 0, 5, 0, 7, 0},     // an octave up
        {0, false, 6, 3, -1, -1, -1},  // B flat 3
        {2, false, 1, 4, 0, 0, 0},     // D4 in D major
        {2, false, 0, 5, 1, 6, 0},     // C sharp 5 in D major: as the key says
        {2, false, 0, 5, 0, 6, -1},    // C natural 5 in D major: lowered
        {-5, true, 6, 4, -1, 0, 0},    // B flat 4 in B flat minor: the tonic
        {-5, true, 6, 4, 0, 0, 1},     // B natural 4: raised
        {0, true, 0, 4, 0, -5, 0},     // C4 in A minor lies below A4
        {-7, false, 0, 4, -1, 0, 0},   // C flat 4 in C flat major
        {7, false, 0, 4, 1, 0, 0},     // C sharp 4 in C sharp major
    };
    for (const auto& c : cases) {
        KeyContext key = KeyContext::FromFifths(c.fifths, c.minor);
        int16_t d = 0, r = 0;
        key.ToHost(c.step, c.octave, c.alter, d, r);
        EXPECT_EQ(d, c.displacement) << c.fifths << " " << c.step << c.octave;
        EXPECT_EQ(r, c.raiseLower) << c.fifths << " " << c.step << c.octave;
        int step = 0, octave = 0, alter = 0;
        key.FromHost(d, r, step, octave, alter);
        EXPECT_EQ(std::make_tuple(step, octave, alter), std::make_tuple(c.step, c.octave, c.alter));
    }
}

TEST(Transpositions, NamesKeysAndWrittenPitches) {
    using tessaro::musicxml::SpelledPitch;
    using tessaro::musicxml::Transposition;
    // diatonic and chromatic (octaves included) -> description, the written
    // key's extra fifths, the written pitch of a sounding E flat 4.
    struct Case { int diatonic, chromatic; const char* says; int fifths; SpelledPitch eFlat4; } cases[] = {
        {0, 0, "concert pitch", 0, {2, 4, -1}},
        {-1, -2, "sounds a major second lower", 2, {3, 4, 0}},        // B flat instruments: F4
        {-2, -3, "sounds a minor third lower", -3, {4, 4, -1}},       // A: G flat 4
        {-4, -7, "sounds a perfect fifth lower", 1, {6, 4, -1}},      // F: B flat 4
        {-5, -9, "sounds a major sixth lower", 3, {0, 5, 0}},         // E flat alto: C5
        {-8, -14, "sounds a major ninth lower", 2, {3, 5, 0}},        // tenor, bass clarinet: F5
        {2, 3, "sounds a minor third higher", 3, {0, 4, 0}},          // E flat clarinet: C4
        {-7, -12, "sounds an octave lower", 0, {2, 5, -1}},
        {14, 24, "sounds two octaves higher", 0, {2, 2, -1}},
        {3, 6, "sounds an augmented fourth higher", -6, {6, 3, -2}},  // B double flat 3
        {-4, -6, "sounds a diminished fifth lower", -6, {6, 4, -2}},
        {0, -1, "sounds an augmented unison lower", 7, {2, 4, 0}},
    };
    for (const auto& c : cases) {
        const Transposition t{c.diatonic, c.chromatic};
        EXPECT_EQ(t.Describe(), c.says);
        EXPECT_EQ(t.KeyFifths(), c.fifths) << c.says;
        EXPECT_EQ(t.Written({2, 4, -1}), c.eFlat4) << c.says;
        EXPECT_EQ(t.Sounding(c.eFlat4), (SpelledPitch{2, 4, -1})) << c.says;
    }
}

TEST(Reader, SlotsFollowPartsAndStavesAndLayersFollowVoices) {
    std::string xml = Partwise(
        "<score-part id=\"A\"><part-name>Oboe</part-name></score-part>"
        "<score-part id=\"B\"><part-name>Harp</part-name></score-part>",
        "<part id=\"A\"><measure number=\"0\"><attributes><divisions>1</divisions></attributes>" +
            Note("C", 5, "whole", "", 4) + "</measure><measure number=\"1\">" + Note("D", 5, "whole", "", 4) +
            "</measure></part>"
            "<part id=\"B\"><measure number=\"0\"><attributes><divisions>1</divisions><staves>2</staves></attributes>" +
            Note("E", 4, "half", "<voice>10</voice><staff>1</staff>", 2) + Note("F", 4, "half", "<voice>10</voice><staff>1</staff>", 2) +
            "<backup><duration>4</duration></backup>" + Note("G", 4, "whole", "<voice>2</voice><staff>1</staff>", 4) +
            "<backup><duration>4</duration></backup>" + Note("A", 2, "whole", "<staff>2</staff>", 4) +
            "</measure><measure number=\"X\"/></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    ASSERT_EQ(doc.slots, (std::vector<int16_t>{1, 2, 3}));
    EXPECT_EQ(doc.staves[0].name, "Oboe");
    EXPECT_EQ(doc.staves[1].name, "Harp (staff 1)");
    EXPECT_EQ(doc.measures.size(), 2u);
    ASSERT_EQ(score->Staves().size(), 3u);
    EXPECT_EQ(score->Staves()[1].voices, (std::vector<std::string>{"2", "10"}));
    EXPECT_EQ(score->Staves()[2].voices, (std::vector<std::string>{"1"}));  // no <voice>: voice 1
    EXPECT_EQ(Frame(doc, {2, 1, 0}).size(), 1u);                          // voice 2 is layer 0
    EXPECT_EQ(Frame(doc, {2, 1, 1}).size(), 2u);                          // voice 10 is layer 1
    EXPECT_EQ(Frame(doc, {1, 2, 0}).size(), 1u);                          // the second <measure> is measure 2
    EXPECT_EQ(Frame(doc, {3, 1, 0}).size(), 1u);
}

TEST(Reader, DurationsAreNotatedValuesAndElapsedIsTheActualStart) {
    std::string tm = "<time-modification><actual-notes>3</actual-notes><normal-notes>2</normal-notes></time-modification>";
    std::string xml = Partwise("<score-part id=\"P\"><part-name>V</part-name></score-part>",
                               "<part id=\"P\"><measure><attributes><divisions>6</divisions><time><beats>3</beats>"
                               "<beat-type>4</beat-type></time></attributes>" +
                                   Note("C", 4, "eighth", tm, 2) + Note("D", 4, "eighth", tm, 2) + Note("E", 4, "eighth", tm, 2) +
                                   "<note><grace/><pitch><step>G</step><octave>4</octave></pitch><type>16th</type></note>" +
                                   Note("F", 4, "quarter", "<dot/>", 9) + "<forward><duration>3</duration></forward>" +
                                   "</measure><measure><note><rest measure=\"yes\"/><duration>18</duration></note></measure>"
                                   "<measure><attributes><time><beats>3+2</beats><beat-type>8</beat-type></time></attributes>"
                                   "<note><rest/><duration>15</duration><type>half</type><dot/><dot/></note></measure></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    auto m1 = Frame(doc, {1, 1, 0});
    ASSERT_EQ(m1.size(), 4u);  // the grace note is no entry
    std::vector<int16_t> durations;
    std::vector<int32_t> starts;
    for (const auto& e : m1) {
        durations.push_back(e.duration);
        starts.push_back(e.elapsed);
    }
    EXPECT_EQ(durations, (std::vector<int16_t>{512, 512, 512, 1536}));
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 341, 683, 1024}));
    auto m2 = Frame(doc, {1, 2, 0});
    ASSERT_EQ(m2.size(), 1u);
    EXPECT_EQ(m2[0].duration, 3072);  // a whole-measure rest without a type fills its 3/4 measure
    EXPECT_FALSE(m2[0].note);
    EXPECT_EQ(Frame(doc, {1, 3, 0})[0].duration, 2048 + 1024 + 512);
    ASSERT_EQ(doc.measures.size(), 3u);
    EXPECT_EQ(doc.measures[0].duration, 3072);
    EXPECT_EQ(doc.measures[1].duration, 3072);  // the time signature stays in force
    EXPECT_EQ(doc.measures[2].duration, 2560);
}

TEST(Reader, ChordsAreOneEntryWithPitchesInTheMeasuresKey) {
    std::string xml = Partwise("<score-part id=\"P\"><part-name>V</part-name></score-part>",
                               "<part id=\"P\"><measure><attributes><divisions>1</divisions><key><fifths>2</fifths></key>"
                               "</attributes>" +
                                   Note("D", 4, "quarter") + Note("F", 4, "quarter", "<chord/>") +
                                   "<note><chord/><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration></note>"
                                   "<note><rest/><duration>1</duration><type>quarter</type></note>"
                                   "<attributes><key><fifths>0</fifths><mode>minor</mode></key></attributes>" +
                                   Note("A", 4, "half", "", 2) + "</measure></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    auto m = Frame(doc, {1, 1, 0});
    ASSERT_EQ(m.size(), 3u);
    // D major: D4 is the tonic, F4 (no sharp) is lowered, C5 (no sharp) too.
    EXPECT_EQ(m[0].pitches, (std::vector<Pitch>{{0, 0}, {2, -1}, {6, -1}}));
    EXPECT_FALSE(m[1].note);
    EXPECT_TRUE(m[1].pitches.empty());
    // The host holds one key per measure: after the change to A minor
    // within the measure, A4 still counts from the measure's D.
    EXPECT_EQ(m[2].pitches, (std::vector<Pitch>{{4, 0}}));
}

// Transposing staves hold their notes at concert pitch against the concert
// key: a transposition for one staff of a part, and one that changes within
// the part (a clarinet in E flat, then in B flat, in a piece in B flat).
TEST(Reader, TransposingStavesHoldConcertPitchesAgainstTheConcertKey) {
    const std::string xml = Partwise(
        "<score-part id=\"C\"><part-name>Clarinet</part-name></score-part><score-part id=\"K\"><part-name>Keys</part-name></score-part>",
        "<part id=\"C\"><measure><attributes><divisions>1</divisions><key><fifths>1</fifths></key>"
        "<transpose><diatonic>2</diatonic><chromatic>3</chromatic></transpose></attributes>" +
            Note("C", 5, "whole", "", 4) +
            "</measure><measure><attributes><key><fifths>0</fifths></key>"
            "<transpose><diatonic>-1</diatonic><chromatic>-2</chromatic></transpose></attributes>" +
            Note("C", 5, "whole", "", 4) +
            "</measure></part>"
            "<part id=\"K\"><measure><attributes><divisions>1</divisions><key><fifths>-2</fifths></key><staves>2</staves>"
            "<transpose number=\"2\"><diatonic>0</diatonic><chromatic>0</chromatic><octave-change>-1</octave-change></transpose>"
            "</attributes>" +
            Note("B", 4, "whole", "<staff>1</staff>", 4) + "<backup><duration>4</duration></backup>" +
            Note("B", 4, "whole", "<staff>2</staff>", 4) + "</measure><measure/></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    // B flat major throughout, concert: B flat 4 is 0.
    EXPECT_EQ(Frame(doc, {1, 1, 0})[0].pitches, (std::vector<Pitch>{{3, 0}}));   // written C5, sounds E flat 5
    EXPECT_EQ(Frame(doc, {1, 2, 0})[0].pitches, (std::vector<Pitch>{{0, 0}}));   // written C5, sounds B flat 4
    EXPECT_EQ(Frame(doc, {2, 1, 0})[0].pitches, (std::vector<Pitch>{{0, 1}}));   // B natural 4 on the concert staff
    EXPECT_EQ(Frame(doc, {3, 1, 0})[0].pitches, (std::vector<Pitch>{{-7, 1}}));  // B natural 3, an octave below
    const auto& clarinet = score->Staves()[0];
    ASSERT_EQ(clarinet.transpositions.size(), 2u);
    EXPECT_EQ(clarinet.InitialTransposition().Describe(), "sounds a minor third higher");
    EXPECT_EQ(clarinet.transpositions[1].measure, 2);
    EXPECT_EQ(clarinet.transpositions[1].transposition.Describe(), "sounds a major second lower");
    EXPECT_FALSE(score->Staves()[1].InitialTransposition().Transposes());
    EXPECT_EQ(score->Staves()[2].InitialTransposition().Describe(), "sounds an octave lower");
    EXPECT_EQ(tessaro::musicxml::MeasureKeyValue(doc, 1), 0x00FE);
    EXPECT_EQ(tessaro::musicxml::MeasureKeyValue(doc, 2), 0x00FE);

    // Written back as the players read them, in their written keys.
    for (auto& [key, content] : doc.layers) SetPitches(content.entries[0], {{2, 0}});  // D5 concert
    score->Apply(doc);
    Document again;
    auto reread = Score::FromText(score->Text(), again);
    EXPECT_EQ(Entries(again), Entries(doc));
    const std::string text = score->Text();
    for (const char* written : {"<step>B</step><octave>4</octave>", "<step>E</step><octave>5</octave>"})
        EXPECT_NE(text.find(written), std::string::npos) << written;  // E flat clarinet B4, B flat clarinet E5
    EXPECT_NE(text.find("<step>D</step><octave>6</octave>"), std::string::npos);  // the staff an octave down
}

TEST(Reader, OutlandishNumbersAreHeldInRange) {
    std::string xml = Partwise("<score-part id=\"P\"/>",
                               "<part id=\"P\"><measure><attributes><key><fifths>1e40</fifths></key><time><beats>1e300</beats>"
                               "<beat-type>1</beat-type></time></attributes><note><pitch><step>C</step><alter>-1e30</alter>"
                               "<octave>1e30</octave></pitch><duration>-4</duration><type>whole</type></note></measure></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    ASSERT_EQ(Entries(doc).size(), 1u);
    EXPECT_EQ(doc.measures[0].duration, 4096);  // an impossible time signature leaves 4/4 in force
}

TEST(Reader, TimewiseScoresReadLikePartwiseOnes) {
    std::string xml =
        "<score-timewise version=\"2.0\"><part-list><score-part id=\"P1\"><part-name>A</part-name></score-part>"
        "<score-part id=\"P2\"><part-name>B</part-name></score-part></part-list>"
        "<measure number=\"1\"><part id=\"P1\"><attributes><divisions>1</divisions></attributes>" +
        Note("C", 4, "whole", "", 4) + "</part><part id=\"P2\"><attributes><divisions>1</divisions></attributes>" +
        Note("E", 4, "whole", "", 4) + "</part></measure><measure number=\"2\"><part id=\"P1\">" + Note("G", 4, "whole", "", 4) +
        "</part><part id=\"P2\">" + Note("B", 4, "whole", "", 4) + "</part></measure></score-timewise>";
    Document doc;
    auto score = Score::FromText(xml, doc);
    EXPECT_EQ(doc.slots.size(), 2u);
    EXPECT_EQ(doc.measures.size(), 2u);
    EXPECT_EQ(Frame(doc, {2, 2, 0})[0].pitches, (std::vector<Pitch>{{6, 0}}));
    EXPECT_EQ(Canonical(score->Text()), Canonical(xml));
}

TEST(Reader, RefusesOnlyWhatItCannotReadWithAReason) {
    struct Case { std::string xml; std::string reason; } cases[] = {
        {"<score-partwise><part-list/><part id=\"P\"><measure>", "not well-formed XML"},
        {"<opus/>", "opus"},
        {"<html/>", "<html>"},
        {Partwise("<score-part id=\"P\"/>", "<part id=\"P\"><measure>" + Note("C", 4, "whole", "<staff>100000</staff>", 4) +
                                                "</measure></part>"),
         "staff number 100000"},
    };
    for (const auto& c : cases) {
        Document doc;
        try {
            Score::FromText(c.xml, doc);
            ADD_FAILURE() << "accepted: " << c.xml;
        } catch (const ScoreError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

// A score large enough for its parts to be scanned side by side reads as
// one read part by part: each part on its own staff, a measure as long as
// the first part that has it says, and of two faulty parts the first named.
TEST(Reader, PartsScannedSideBySideReadInTheirOrder) {
    constexpr int kParts = 6, kMeasures = 60;
    auto score = [&](bool faulty) {
        std::string list, parts;
        for (int p = 1; p <= kParts; ++p) {
            const std::string id = "P" + std::to_string(p);
            list += "<score-part id=\"" + id + "\"><part-name>" + id + "</part-name></score-part>";
            parts += "<part id=\"" + id + "\">";
            // The first part, in 4/4, lacks the last measure; the others are in 3/4.
            for (int m = 1; m <= (p == 1 ? kMeasures - 1 : kMeasures); ++m) {
                const std::string step(1, "CDEFGAB"[p % 7]);
                const bool wrongStaff = faulty && (p == 3 || p == 5) && m == kMeasures;
                parts += "<measure>";
                if (m == 1)
                    parts += p == 1 ? "<attributes><divisions>1</divisions></attributes>"
                                    : "<attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4</beat-type></time></attributes>";
                parts += p == 1 ? Note(step, 4, "whole", "", 4) : Note(step, 4, "half", wrongStaff ? "<dot/><staff>100</staff>" : "<dot/>", 3);
                parts += "</measure>";
            }
            parts += "</part>";
        }
        return Partwise(list, parts);
    };
    Document doc;
    Score::FromText(score(false), doc);
    ASSERT_EQ(doc.slots.size(), static_cast<std::size_t>(kParts));
    for (int16_t p = 1; p <= kParts; ++p) {
        const std::vector<EntryView> first = Frame(doc, {p, 1, 0});
        ASSERT_EQ(first.size(), 1u) << "part " << p;
        EXPECT_EQ(first[0].pitches, (std::vector<Pitch>{{static_cast<int16_t>(p % 7), 0}})) << "part " << p;
        EXPECT_EQ(Frame(doc, {p, kMeasures, 0}).size(), p == 1 ? 0u : 1u) << "part " << p;
    }
    EXPECT_EQ(doc.measures.front().duration, 4096);
    EXPECT_EQ(doc.measures.back().duration, 3072);
    Document refused;
    try {
        Score::FromText(score(true), refused);
        ADD_FAILURE() << "accepted a staff beyond a part's";
    } catch (const ScoreError& e) {
        EXPECT_NE(std::string(e.what()).find("part P3 (P3), measure 60: staff number 100"), std::string::npos) << e.what();
    }
}

// What the host cannot hold leaves out the staff's measure that holds it,
// kept as written, with a warning naming part, staff and measure; the
// other measures are entries as ever, and nothing changes on write-back.
TEST(Reader, LeavesOutAStaffsMeasureItCannotHold) {
    std::string thirteen = Note("C", 3, "whole", "", 4);
    for (int i = 1; i < 13; ++i) thirteen += Note(std::string(1, "CDEFGAB"[i % 7]), 3 + i / 7, "whole", "<chord/>", 4);
    const std::string attributes = "<attributes><divisions>1</divisions></attributes>";
    const std::string fine = "<measure>" + Note("D", 4, "whole", "", 4) + "</measure>";
    struct Case { std::string firstMeasure; std::string warning; } cases[] = {
        {"<measure>" + attributes + thirteen + "</measure>", "chord of 13 notes"},
        // A 36/4 bar's rest without a type: its real length, not a capped one.
        {"<measure><attributes><divisions>1</divisions><time><beats>36</beats><beat-type>4</beat-type></time></attributes>"
         "<note><rest measure=\"yes\"/><duration>36</duration></note></measure>",
         "a note value of 36864 units exceeds the host's longest duration"},
        // A pickup numbered 0: the warning gives the number the score prints too.
        {"<measure number=\"0\">" + Note("C", 4, "maxima", "", 32) + "</measure>",
         "measure 1 (numbered 0): a note value of 32768 units"},
        {"<measure>" + Note("C", 4, "whole", "", 4) + Note("D", 4, "quaver", "", 1) + "</measure>", "unknown note type \"quaver\""},
        {"<measure><attributes><divisions>1e-300</divisions></attributes>" + Note("C", 4, "whole", "", 4) +
             Note("D", 4, "whole", "", 4) + "</measure>",
         "further into its measure"},
    };
    for (const auto& c : cases) {
        const std::string xml = Partwise("<score-part id=\"P\"><part-name>Tenor</part-name></score-part>",
                                         "<part id=\"P\">" + c.firstMeasure + fine + "</part>");
        Document doc;
        auto score = Score::FromText(xml, doc);
        ASSERT_EQ(score->Warnings().size(), 1u) << c.warning;
        const auto& w = score->Warnings()[0];
        EXPECT_EQ(w.text.rfind("part P (Tenor), staff 1, measure 1", 0), 0u) << w.text;
        EXPECT_NE(w.text.find(c.warning), std::string::npos) << w.text;
        EXPECT_NE(w.text.find("left out"), std::string::npos) << w.text;
        EXPECT_EQ(std::make_tuple(w.staff, w.measure), std::make_tuple(int16_t{1}, int16_t{1}));
        EXPECT_TRUE(Frame(doc, {1, 1, 0}).empty()) << c.warning;
        ASSERT_EQ(Frame(doc, {1, 2, 0}).size(), 1u) << c.warning;
        EXPECT_EQ(Frame(doc, {1, 2, 0})[0].pitches, (std::vector<Pitch>{{1, 0}}));
        std::vector<Pitch> higher{{3, 0}};
        for (auto& [key, content] : doc.layers) SetPitches(content.entries[0], higher);
        EXPECT_EQ(score->Apply(doc), 1u);
        EXPECT_EQ(Canonical(score->Text(), true), Canonical(xml, true));
        EXPECT_NE(score->Text().find(c.firstMeasure.substr(c.firstMeasure.find("<note>"))), std::string::npos) << c.warning;
    }
}

// A staff with five voices: the first four in increasing order are its
// layers, the fifth stays as written, outside them, and a warning says so.
TEST(Reader, AFifthVoiceStaysOutsideTheLayers) {
    std::string voices;
    for (int v : {7, 1, 4, 5, 6})
        voices += Note(std::string(1, "CDEFGAB"[v % 7]), 4, "whole", "<voice>" + std::to_string(v) + "</voice>", 4) +
                  "<backup><duration>4</duration></backup>";
    const std::string xml = Partwise("<score-part id=\"P3\"><part-name>Piano</part-name></score-part>",
                                     "<part id=\"P3\"><measure><attributes><divisions>1</divisions></attributes>" + voices +
                                         "</measure></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    const auto& staff = score->Staves()[0];
    EXPECT_EQ(staff.voices, (std::vector<std::string>{"1", "4", "5", "6"}));
    EXPECT_EQ(staff.otherVoices, (std::vector<std::string>{"7"}));
    ASSERT_EQ(score->Warnings().size(), 1u);
    EXPECT_EQ(score->Warnings()[0].text,
              "part P3 (Piano), staff 1: 5 voices (1, 4, 5, 6, 7); voice 7 lies beyond the host's four layers: kept as "
              "written, not seen by the operations");
    EXPECT_EQ(Entries(doc).size(), 4u);
    // Every layer changed; the fifth voice's note comes back as written.
    for (auto& [key, content] : doc.layers) SetPitches(content.entries[0], {});
    EXPECT_EQ(score->Apply(doc), 4u);
    EXPECT_NE(score->Text().find(Note("C", 4, "whole", "<voice>7</voice>", 4)), std::string::npos) << score->Text();
    Document again;
    auto reread = Score::FromText(score->Text(), again);
    EXPECT_EQ(Entries(again), Entries(doc));
}

}  // namespace

// A note on staff 0 belongs to no staff of its part: it stays as written,
// outside the layers, with a warning; the part's other notes are entries.
TEST(Reader, ANoteOnStaffZeroStaysAsWrittenWithAWarning) {
    const std::string lost = Note("E", 4, "whole", "<staff>0</staff>", 4);
    const std::string xml = Partwise("<score-part id=\"P\"><part-name>Harp</part-name></score-part>",
                                     "<part id=\"P\"><measure><attributes><divisions>1</divisions></attributes>" +
                                         Note("C", 4, "whole", "<staff>1</staff>", 4) + "<backup><duration>4</duration></backup>" +
                                         lost + "</measure></part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    const auto entries = Entries(doc);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].pitches, (std::vector<Pitch>{{0, 0}}));
    ASSERT_EQ(score->Warnings().size(), 1u);
    EXPECT_EQ(score->Warnings()[0].text,
              "part P (Harp), measure 1: a note on no staff of the part (staff 0 or below): kept as written, not seen by the "
              "operations");
    for (auto& [key, content] : doc.layers) SetPitches(content.entries[0], {{2, 0}});
    EXPECT_EQ(score->Apply(doc), 1u);
    EXPECT_NE(score->Text().find(lost), std::string::npos) << score->Text();
}

// Directions beyond what the host's 16-bit numbering of texts can hold
// overwrite nothing: each text held is its own direction's, the rest stay
// as written in the score, counted in one warning.
TEST(Reader, TextsBeyondTheHostsNumberingOverwriteNothing) {
    constexpr int kMeasures = 33, kPerMeasure = 1000;
    std::string measures;
    for (int m = 0; m < kMeasures; ++m) {
        measures += "<measure>";
        for (int d = 0; d < kPerMeasure; ++d)
            measures += "<direction><direction-type><words>d" + std::to_string(m * kPerMeasure + d + 1) +
                        "</words></direction-type></direction>";
        measures += Note("C", 4, "whole", "", 4) + "</measure>";
    }
    const std::string xml = Partwise("<score-part id=\"P\"><part-name>Voice</part-name></score-part>",
                                     "<part id=\"P\">" + measures + "</part>");
    Document doc;
    auto score = Score::FromText(xml, doc);
    namespace rec = tessaro::records;
    const std::size_t held = doc.records.Count(rec::kExpression);
    ASSERT_GT(held, 0u);
    ASSERT_LT(held, std::size_t{kMeasures * kPerMeasure});
    // The texts in the order read: text n is the n-th direction's.
    const std::vector<tessaro::RecordId> texts = doc.records.Ids(rec::kExpressionText);
    ASSERT_EQ(texts.size(), held);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const tessaro::RecordBytes* bytes = doc.records.Find(rec::kExpressionText, texts[i]);
        ASSERT_NE(bytes, nullptr);
        ASSERT_STREQ(reinterpret_cast<const char*>(bytes->data()), ("d" + std::to_string(i + 1)).c_str()) << i;
    }
    ASSERT_EQ(score->Warnings().size(), 1u);
    EXPECT_EQ(score->Warnings()[0].text,
              "part P (Voice), measure " + std::to_string(held / kPerMeasure + 1) + ": " +
                  std::to_string(kMeasures * kPerMeasure - held) +
                  " text directions lie beyond the texts the host can number (32767): kept as written in the score, not in "
                  "the host's document");
    EXPECT_EQ(score->Text(), xml);
}
