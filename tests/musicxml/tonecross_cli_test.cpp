// The tonecross command end to end: the plug-in runs on a score and the
// result is written; refusals and bad usage write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "command_runner.h"
#include "score_helpers.h"
#include "tessaro/musicxml/render.h"
#include "tessaro/musicxml/score.h"

namespace fs = std::filesystem;
using namespace musicxml_test;
using tessaro::Document;
using tessaro::musicxml::Score;

namespace {

using Result = CommandResult;

// Each test gets its own scratch directory holding a copy of the sample score as sample.musicxml,
// and the commands name files by bare names such as "sample.musicxml". The original bytes are kept
// so a test can prove the input was never rewritten. Scores lists what the directory holds
// afterwards, so a test can prove what was or was not written. Layer reopens any score there and
// picks out the entries of one staff and measure.
class Tonecross : public testing::Test {
protected:
    void SetUp() override {
        dir = ScratchDirectory("tonecross-cli");
        input = dir / "sample.musicxml";
        fs::copy_file(std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml", input);
        // Read before any command runs, so a later comparison catches any rewrite of the input.
        original = Slurp(input);
    }
    // remove_all also takes any output subdirectory, such as the pics directory the render test
    // creates.
    void TearDown() override { fs::remove_all(dir); }

    // The environment list is empty by default; the render test passes PATH=/nonexistent so that
    // no external program can be found.
    Result Run(const std::string& args, const std::vector<std::string>& environment = {}) {
        return RunCommandLine(dir, TONECROSS_EXE, args, environment);
    }
    // Sorted, so tests can compare against a literal vector whatever order the directory gives;
    // directory_iterator also lists subdirectories, so a created output directory would show up
    // here too.
    std::vector<std::string> Scores() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Entries keep the order Entries(doc) gives, so index 0 is the first entry of that staff and
    // measure; Layer(file, 2, 1) is the layer the command line calls "--dest 2:1".
    std::vector<EntryView> Layer(const std::string& file, int16_t staff, int16_t measure) {
        Document doc;
        Score::Open((dir / file).string(), doc);
        std::vector<EntryView> out;
        for (const auto& e : Entries(doc))
            if (e.frame.staff == staff && e.frame.measure == measure) out.push_back(e);
        return out;
    }

    fs::path dir, input;
    std::string original;
};

TEST_F(Tonecross, MergeWritesBesideTheInputAndLeavesItAlone) {
    // Without -o the output name comes from the input: sample.musicxml becomes
    // sample.tonecross.musicxml, while the input stays as it was.
    Result r = Run("merge sample.musicxml --source 1:1-4 --dest 2:1-4");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("5 entries changed"), std::string::npos) << r.out;
    EXPECT_EQ(Slurp(input), original);
    ASSERT_TRUE(fs::exists(dir / "sample.tonecross.musicxml"));
    // G major: G4 is 0, B4 2, D5 4, G5 7.
    auto m1 = Layer("sample.tonecross.musicxml", 2, 1);
    ASSERT_EQ(m1.size(), 3u);
    EXPECT_EQ(m1[0].pitches, (std::vector<Pitch>{{0, 0}, {2, 0}, {4, 0}}));
    EXPECT_EQ(m1[1].pitches, (std::vector<Pitch>{{2, 0}, {7, 0}}));
    auto m3 = Layer("sample.tonecross.musicxml", 2, 3);
    // C5 is three scale steps above G4 (G, A, B, C), hence {3, 0}.
    EXPECT_EQ(m3[2].pitches, (std::vector<Pitch>{{3, 0}}));  // the rest took the flute's C5
    // Staff 3 lies outside the destination, so it must come out the same as in the input.
    EXPECT_EQ(Layer("sample.tonecross.musicxml", 3, 1), Layer("sample.musicxml", 3, 1));
    std::string errors;
    // Schema validation runs only when the shared MusicXML schema directory and xmllint are both
    // available; otherwise the test passes without it.
    if (!SharedMusicXmlDir().empty() && HaveXmllint()) {
        EXPECT_TRUE(Validates(Slurp(dir / "sample.tonecross.musicxml"), "cli", &errors)) << errors;
    }
}

// --time names each step with its seconds, and they add up to no more than the total.
TEST_F(Tonecross, TimePrintsWhereTheTimeWent) {
    // Covers both a merge and a plain roundtrip, each written with -o so that the timing line is
    // the only thing on stderr.
    for (const std::string args : {"merge sample.musicxml --source 1:1-4 --dest 2:1-4 --time -o merged.musicxml",
                                   "roundtrip sample.musicxml --time -o again.musicxml"}) {
        Result r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        double read = -1, document = -1, operation = -1, write = -1, total = -1;
        // sscanf returns 5 only if all five numbers parse in this exact order and wording, so any
        // change to the timing line's format fails here.
        ASSERT_EQ(std::sscanf(r.err.c_str(),
                              "tonecross: time: read %lf s, host document %lf s, operation %lf s, write %lf s; total %lf s",
                              &read, &document, &operation, &write, &total),
                  5)
            << r.err;
        for (double step : {read, document, operation, write}) EXPECT_GE(step, 0) << r.err;
        EXPECT_LE(read + document + operation + write, total + 0.002) << r.err;  // each printed to the millisecond
        // Exactly one newline: the timing line is the whole of stderr on success.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

TEST_F(Tonecross, ShowPrintsTheDestinationBeforeAndAfterAsTheScoreSpellsIt) {
    // --show prints each destination measure before and after, and marks with * each entry that
    // was written.
    Result r = Run("merge sample.musicxml --source 1:1-4 --dest 2:1-4 --show -o merged.musicxml");
    ASSERT_EQ(r.status, 0) << r.err;
    // Measure 3 in G major: F#4 spelled from the key, the rest that took the
    // flute's C5, and added notes after the chord's own.
    EXPECT_NE(r.out.find("slot 2, Piano (staff 1)\n"), std::string::npos) << r.out;
    // The before and after columns line up entry by entry; in measure 3, for example, the rest [r]
    // became [C5].
    EXPECT_NE(r.out.find("  m3 L0 before: [D4 A4]      [F#4 C5]     [r]\n"
                         "  m3 L0 after:  [D4 A4 F#4]* [F#4 C5 A4]* [C5]*\n"),
              std::string::npos)
        << r.out;
    // No rhythm match in measure 2: shown, nothing marked.
    EXPECT_NE(r.out.find("  m2 L0 after:  [E4 C5]  [D4 B4]  [C4 A4]  [D4]\n"), std::string::npos) << r.out;
    // As many marks as entries written, and only the destination staff.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '*'), 5 + 1) << r.out;  // one in the heading
    // Only the destination staff is shown, so slot 3 must not appear.
    EXPECT_EQ(r.out.find("slot 3"), std::string::npos) << r.out;

    // Unisons empties a chord into a rest.
    Result u = Run("unisons sample.musicxml --source 1:1 --dest 2:1 --show -o unisons.musicxml");
    ASSERT_EQ(u.status, 0) << u.err;
    EXPECT_NE(u.out.find("  m1 L0 after:  [r]*     [B4]*    [D5]*\n"), std::string::npos) << u.out;
}

// Unisons keeps only the destination pitches the source also sounds, and differences keeps only
// the others. In measure 1 the second entry was B4 G5 ({2, 0}, {7, 0}): unisons keeps B4 and
// differences keeps G5, so the two results split the chord between them. A chord left with no
// pitches becomes a rest.
TEST_F(Tonecross, UnisonsAndDifferencesTurnEmptiedChordsIntoRests) {
    ASSERT_EQ(Run("unisons sample.musicxml --source 1:1 --dest 2:1 -o unisons.musicxml").status, 0);
    auto u = Layer("unisons.musicxml", 2, 1);
    EXPECT_FALSE(u[0].note);  // B4 D5 share nothing with G4
    EXPECT_EQ(u[1].pitches, (std::vector<Pitch>{{2, 0}}));
    // Writing to .mxl and reading it back through Score::Open shows that this output form opens
    // too.
    ASSERT_EQ(Run("differences sample.musicxml --source 1:1 --dest 2:1 -o differences.mxl").status, 0);
    auto d = Layer("differences.mxl", 2, 1);
    EXPECT_EQ(d[1].pitches, (std::vector<Pitch>{{7, 0}}));
    EXPECT_EQ(d[2].pitches, (std::vector<Pitch>{{2, 0}}));
}

// A plug-in refusal exits with status 1 and puts the alert's title and text, joined by ": ", on
// stderr. The first case selects two staves as the source; the second picks a destination whose
// rhythm matches nowhere. Neither run may write a file.
TEST_F(Tonecross, PluginRefusalsExitOneWithTheAlertAndWriteNothing) {
    struct Case { std::string args; std::string title; std::string text; } cases[] = {
        {"merge sample.musicxml --source 1-2:1 --dest 3:1", "Source Set Error",
         "Only one individual staff is allowed as the selected source region."},
        {"merge sample.musicxml --source 1:1 --dest 3:1", "Orvel Tonecross Error",
         "No destination layers were found that matched the source layer(s) rhytmically."},
    };
    for (const auto& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 1) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.title + ": " + c.text), std::string::npos) << r.err;
        EXPECT_EQ(Scores(), (std::vector<std::string>{"sample.musicxml"}));
    }
}

TEST_F(Tonecross, BadUsageAndUnreadableInputExitTwoWithTheReason) {
    // A truncated score that is not well-formed, written before the runs, so every case expects it
    // in the listing alongside the sample.
    std::ofstream(dir / "broken.musicxml") << "<score-partwise><part-list>";
    // The ranges in the messages come from the sample: 3 slots and 4 measures, both counted from
    // 1, so slot 9 and measure 0 fall outside.
    struct Case { std::string args; std::string says; } cases[] = {
        {"", "A subcommand is required"},
        {"transpose sample.musicxml", "unknown command \"transpose\""},
        {"merge sample.musicxml --source 1:1", "--dest"},
        {"merge sample.musicxml --source 9:1 --dest 2:1", "--source: selection \"9:1\": slots must lie in 1 to 3"},
        {"merge sample.musicxml --source 1:1 --dest 2:0-2", "--dest: selection \"2:0-2\": measures must lie in 1 to 4"},
        {"merge missing.musicxml --source 1:1 --dest 2:1", "missing.musicxml: cannot open"},
        {"merge broken.musicxml --source 1:1 --dest 2:1", "broken.musicxml: not well-formed XML"},
        {"merge sample.musicxml --source 1:1 --dest 2:1 --plugin ./nothing.so", "cannot load the plug-in module ./nothing.so"},
        {"info broken.musicxml", "broken.musicxml"},
    };
    for (const auto& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ":\n" << r.err;
        // No case, including the bad plug-in path and the unreadable inputs, may leave any new
        // file behind.
        EXPECT_EQ(Scores(), (std::vector<std::string>{"broken.musicxml", "sample.musicxml"})) << c.args;
    }
    EXPECT_EQ(Slurp(input), original);
}

TEST_F(Tonecross, RenderDrawsBeforeAndAfterOrSaysWhyNot) {
    // With PATH pointing nowhere, mscore3 cannot be found, so the command must stop with status 2
    // before it creates the pics directory.
    Result missing = Run("merge sample.musicxml --source 1:1 --dest 2:1 --render pics", {"PATH=/nonexistent"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("MuseScore 3 is not installed"), std::string::npos) << missing.err;
    EXPECT_EQ(Scores(), (std::vector<std::string>{"sample.musicxml"}));
    // The drawing half needs MuseScore 3 on this machine; without it the test stops here, after
    // the refusal has been checked.
    if (std::system("command -v mscore3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "MuseScore 3 (mscore3) is not installed";
    Result r = Run("merge sample.musicxml --source 1:1-4 --dest 2:1-4 --render pics");
    ASSERT_EQ(r.status, 0) << r.err;
    // A size above 1000 bytes is only a check that a real image was drawn, not just an empty file.
    EXPECT_GT(fs::file_size(dir / "pics" / "before-1.png"), 1000u);
    EXPECT_GT(fs::file_size(dir / "pics" / "after-1.png"), 1000u);
}

// FromFifths picks the key, and Name spells a scale step from the tonic in octave 4 plus a raise
// or lower. F major (-1), step 3: Bb4 from the key; raised by one: B4. G major, step 6: F#5;
// raised: F##5. E minor (1, true): tonic E4. C minor (-3, true), step -7: C3. A raise beyond two
// sharps is written as (+3).
TEST(PitchNames, SpellHostPitchesFromTheKeyWithMusicXmlOctaves) {
    using tessaro::musicxml::KeyContext;
    struct Case { int fifths; bool minor; int16_t displacement, raiseLower; const char* name; } cases[] = {
        {0, false, 0, 0, "C4"},    {0, false, -1, -1, "Bb3"}, {0, false, 0, -1, "Cb4"},  // octave follows the letter
        {-1, false, 3, 0, "Bb4"},  {-1, false, 3, 1, "B4"},   {1, false, 6, 1, "F##5"},
        {1, true, 0, 0, "E4"},     {-3, true, -7, 0, "C3"},   {0, false, 0, 3, "C(+3)4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyContext::FromFifths(c.fifths, c.minor).Name(c.displacement, c.raiseLower), c.name)
            << c.fifths << (c.minor ? " minor " : " major ") << c.displacement << "/" << c.raiseLower;
}

TEST(Excerpt, KeepsTheRegionsPartsAndMeasuresWithTheAttributesInForce) {
    Document doc;
    auto score = Score::Open(std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml", doc);
    tessaro::Region region;
    region.start = {0, 2, 3, 0};
    region.end = {0, 2, 4, 0};
    // The excerpt is built from the score's text and its staves, then reparsed with FromText, so
    // the test checks the text and not an in-memory copy.
    std::string text = tessaro::musicxml::ExcerptForRegion(score->Text(), score->Staves(), region);
    Document excerpt;
    auto part = Score::FromText(text, excerpt);
    ASSERT_EQ(excerpt.slots.size(), 2u);  // both piano staves, no flute
    ASSERT_EQ(excerpt.measures.size(), 2u);
    EXPECT_EQ(part->Staves()[0].partName, "Piano");
    std::vector<EntryView> got = Entries(excerpt), want;
    // Expected entries are those of staves 2 and up in measures 3 and up of the full score; the
    // excerpt numbers its measures from 1, so each lies two measures earlier.
    for (const auto& e : Entries(doc))
        if (e.frame.staff >= 2 && e.frame.measure >= 3) want.push_back(e);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Same pitches in the same key (G major carried over), two staves and measures earlier.
        EXPECT_EQ(got[i].pitches, want[i].pitches);
        EXPECT_EQ(got[i].frame.measure + 2, want[i].frame.measure);
    }
}

// Three measures numbered from 1; flute and piano differ in rhythm in the second.
const char* const kThreeMeasures = R"(<?xml version="1.0"?>
<score-partwise version="4.0">
  <part-list><score-part id="F"><part-name>Flute</part-name></score-part><score-part id="P"><part-name>Piano</part-name></score-part></part-list>
  <part id="F">
    <measure number="1"><attributes><divisions>1</divisions></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>2</duration><type>half</type></note></measure>
    <measure number="2">
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>2</duration><type>half</type></note></measure>
    <measure number="3">
      <note><pitch><step>F</step><octave>5</octave></pitch><duration>4</duration><type>whole</type></note></measure>
  </part>
  <part id="P">
    <measure number="1"><attributes><divisions>1</divisions></attributes>
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>B</step><octave>4</octave></pitch><duration>1</duration><type>quarter</type></note>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>2</duration><type>half</type></note></measure>
    <measure number="2">
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>2</duration><type>half</type></note>
      <note><pitch><step>B</step><octave>4</octave></pitch><duration>2</duration><type>half</type></note></measure>
    <measure number="3">
      <note><pitch><step>A</step><octave>4</octave></pitch><duration>4</duration><type>whole</type></note></measure>
  </part>
</score-partwise>
)";

TEST_F(Tonecross, ByMeasureRunsEachMeasureAndARefusalSaysWhereTheRhythmsDiffer) {
    std::ofstream(dir / "measures.musicxml") << kThreeMeasures;
    // Whole-score merge of the three-measure score: in measure 2 the flute plays quarter, quarter,
    // half and the piano half, half, so the run is refused with status 1 and the first differing
    // measure is named.
    Result whole = Run("merge measures.musicxml --source 1:* --dest 2:*");
    EXPECT_EQ(whole.status, 1);
    EXPECT_NE(whole.err.find("tonecross: merge 2:*: the rhythms differ at m2 L0: source q q h, destination h h\n"),
              std::string::npos)
        << whole.err;
    EXPECT_EQ(Scores(), (std::vector<std::string>{"measures.musicxml", "sample.musicxml"}));

    // --by-measure runs each measure on its own and skips those that do not match in rhythm,
    // instead of refusing the whole run.
    Result r = Run("merge measures.musicxml --source 1:* --dest 2:* --by-measure --show -o out.musicxml");
    ASSERT_EQ(r.status, 0) << r.err;
    // The skipped measure is shown unchanged, with no marks and a note saying why.
    EXPECT_NE(r.out.find("  m2 L0 before: [A4]  [B4]\n"
                         "  m2 L0 after:  [A4]  [B4]  (rhythm differs)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("  m3 L0 after:  [A4 F5]*\n"), std::string::npos) << r.out;
    // Measures 1 and 3 match; measure 1 has three entries and measure 3 one, which gives the 4
    // entries changed.
    EXPECT_NE(r.out.find("merge: measure by measure, 2 of 3 measures matched, 2 changed; 4 entries changed, written to "
                         "out.musicxml\n"),
              std::string::npos)
        << r.out;
}

TEST_F(Tonecross, InfoListsTranspositionsVoicesOutsideTheLayersAndMeasuresLeftOut) {
    std::string voices;
    // Five whole-note voices in one measure, each followed by a backup of the same four divisions,
    // so all five start together on the same staff.
    for (int v = 1; v <= 5; ++v)
        voices += "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration><voice>" + std::to_string(v) +
                  "</voice><type>whole</type></note><backup><duration>4</duration></backup>";
    // The clarinet transposition in measure 1 (diatonic -1, chromatic -2) is reported as a major
    // second lower, and the change in measure 2 (-2, -3) as a minor third lower from m2. The
    // second Keys measure holds a single note far longer than the measure, which info reports as
    // left out.
    std::ofstream(dir / "real.musicxml")
        << "<score-partwise><part-list><score-part id=\"C\"><part-name>Clarinet in Bb</part-name></score-part>"
           "<score-part id=\"K\"><part-name>Keys</part-name></score-part></part-list>"
           "<part id=\"C\"><measure><attributes><divisions>1</divisions><transpose><diatonic>-1</diatonic>"
           "<chromatic>-2</chromatic></transpose></attributes><note><rest/><duration>4</duration></note></measure>"
           "<measure><attributes><transpose><diatonic>-2</diatonic><chromatic>-3</chromatic></transpose></attributes>"
           "<note><rest/><duration>4</duration></note></measure></part>"
           "<part id=\"K\"><measure><attributes><divisions>1</divisions></attributes>" +
               voices +
               "</measure><measure><note><pitch><step>C</step><octave>4</octave></pitch><duration>32</duration>"
               "<type>maxima</type></note></measure></part></score-partwise>";
    Result r = Run("info real.musicxml");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("slot 1: staff 1, part C \"Clarinet in Bb\", voices 1 = layer 0; sounds a major second lower; "
                         "from m2: sounds a minor third lower\n"),
              std::string::npos)
        << r.out;
    // Voices 1 to 4 map to layers 0 to 3 and voice 5 is listed outside them; the warnings on
    // stderr number staves within the part, so slot 2 appears there as staff 1.
    EXPECT_NE(r.out.find("slot 2: staff 2, part K \"Keys\", voices 1 = layer 0, 2 = layer 1, 3 = layer 2, 4 = layer 3; "
                         "outside the layers: 5\n  m2 left out: part K (Keys), staff 1, measure 2: a note value of 32768"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.err.find("tonecross: warning: part K (Keys), staff 1: 5 voices (1, 2, 3, 4, 5); voice 5 lies beyond"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("tonecross: warning: part K (Keys), staff 1, measure 2: a note value of 32768 units"), std::string::npos)
        << r.err;
}

TEST_F(Tonecross, InfoHelpAndVersion) {
    Result info = Run("info sample.musicxml");
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("3 slots, 4 measures"), std::string::npos) << info.out;
    // The last slot is the second staff of part P2, and its voice 5 maps to layer 0: layers are
    // assigned per staff from the voices it has.
    EXPECT_NE(info.out.find("slot 3: staff 3, part P2 \"Piano\", staff 2 of 2, voices 5 = layer 0"), std::string::npos)
        << info.out;
    EXPECT_EQ(Run("--help").status, 0);
    Result version = Run("--version");
    EXPECT_EQ(version.status, 0);
    // --version only has to begin its output with the program name and a space.
    EXPECT_NE(version.out.find("tonecross "), std::string::npos);
}

}  // namespace
