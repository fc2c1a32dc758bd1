// Real scores read from MusicXML: every note's letter and alteration, as the
// framework computes them from the measure's key and the staff's
// transposition, give back the step and alter the file writes; keys, clefs,
// transpositions, barlines, names, directions and breaks of test files reach
// the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "framework/core/strings.h"
#include "framework/document/collections.h"
#include "framework/music/cell.h"
#include "framework/music/note_entry.h"
#include "framework/music/note_entry_layer.h"
#include "tessaro/model/host_state.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/musicxml/score_records.h"
#include "tessaro/services/document_records.h"

namespace document_test {
namespace {

namespace fs = std::filesystem;
using tessaro::musicxml::Score;

// Uses the environment variable when it is set and non-empty, and otherwise shared/musicxml under
// the parent of the source directory. An empty result, when the directory is absent, makes every
// ScoreTest skip.
std::string Material() {
    const char* named = std::getenv("TONECROSS_SHARED_MUSICXML");  // where ../shared is not beside the tree
    fs::path dir = named != nullptr && *named != '\0' ? fs::path(named)
                                                      : fs::path(TONECROSS_SOURCE_DIR).parent_path() / "shared" / "musicxml";
    return fs::exists(dir) ? dir.string() : std::string();
}

// A note as the file writes it.
struct Written {
    char step = 0;  // 0: no <pitch>
    // Semitones rounded from the file's alter, 0 when the element is absent.
    int alter = 0;
};
// One entry as the file writes it: start, notes in order.
struct WrittenEntry {
    // Onset within the measure in quarter notes, since every duration is divided by the part's
    // divisions.
    double start = 0;
    bool rest = false;
    std::vector<Written> notes;
};
// The defaulted comparison orders frames by staff, then measure, then layer, which is the order
// the map is walked in.
struct FrameId {
    int16_t staff, measure, layer;
    auto operator<=>(const FrameId&) const = default;
};

// The entries of every frame, read from the file the way the reader lays
// them out: voices of a staff in order are its layers, entries in time order.
std::map<FrameId, std::vector<WrittenEntry>> WrittenFrames(pugi::xml_node root,
                                                           const std::vector<tessaro::musicxml::StaffInfo>& staves) {
    // Reads a file's notes as plain XML, independently of the reader under test, so the two can be
    // compared entry by entry.
    std::map<FrameId, std::vector<WrittenEntry>> frames;
    for (pugi::xml_node part : root.children("part")) {
        const std::string id = part.attribute("id").value();
        std::map<int, const tessaro::musicxml::StaffInfo*> byStaff;
        for (const auto& s : staves)
            if (s.partId == id) byStaff[s.staffInPart] = &s;
        // Divisions carry over from measure to measure, because attributes restate them only when
        // they change. A missing or zero value keeps the old one.
        double divisions = 1;
        int measureIndex = 0;
        for (pugi::xml_node measure : part.children("measure")) {
            ++measureIndex;
            // The cursor restarts at 0 in each measure, and positions are measured from the
            // barline.
            double cursor = 0;
            WrittenEntry* current = nullptr;
            bool currentGrace = false;
            for (pugi::xml_node c = measure.first_child(); c; c = c.next_sibling()) {
                const std::string name = c.name();
                if (name == "attributes") {
                    if (double d = c.child("divisions").text().as_double(0); d > 0) divisions = d;
                } else if (name == "backup") {
                    // Backup is clamped at 0 so an overlong backup cannot give a negative start.
                    // After backup or forward, a following chord note has no entry to join.
                    cursor = std::max(0.0, cursor - c.child("duration").text().as_double() / divisions);
                    current = nullptr;
                } else if (name == "forward") {
                    cursor += c.child("duration").text().as_double() / divisions;
                    current = nullptr;
                } else if (name == "note") {
                    const bool grace = c.child("grace");
                    Written w;
                    if (pugi::xml_node pitch = c.child("pitch")) {
                        w.step = pitch.child_value("step")[0];
                        w.alter = static_cast<int>(std::lround(pitch.child("alter").text().as_double(0)));
                    }
                    // A chord note joins the open entry only when both are grace or both are not.
                    // Pitched and unpitched notes are added, while chord rests add nothing.
                    if (c.child("chord") && current != nullptr && currentGrace == grace) {
                        if (c.child("pitch") || c.child("unpitched")) current->notes.push_back(w);
                        continue;
                    }
                    // A missing staff counts as 1 and a missing voice as "1".
                    const int staffInPart = std::max(1, c.child("staff").text().as_int(1));
                    std::string voice = c.child_value("voice");
                    if (voice.empty()) voice = "1";
                    current = nullptr;
                    currentGrace = grace;
                    const double start = cursor;
                    // Grace notes take no time, so the cursor moves only for ordinary notes.
                    if (!grace) cursor += c.child("duration").text().as_double() / divisions;
                    auto info = byStaff.find(staffInPart);
                    // Grace notes and notes on unknown staves go into a static scratch entry.
                    // Their chord members then land there instead of in a real frame.
                    if (grace || info == byStaff.end()) {
                        static WrittenEntry scratch;
                        scratch = WrittenEntry{};
                        current = &scratch;
                        continue;
                    }
                    const auto& voices = info->second->voices;
                    // The layer is the voice's position in the staff's voice list. A voice missing
                    // from it gets the list's size.
                    auto layer = std::find(voices.begin(), voices.end(), voice) - voices.begin();
                    auto& list = frames[{info->second->staff, static_cast<int16_t>(measureIndex), static_cast<int16_t>(layer)}];
                    list.push_back(WrittenEntry{start, static_cast<bool>(c.child("rest")), {}});
                    if (c.child("pitch") || c.child("unpitched")) list.back().notes.push_back(w);
                    current = &list.back();
                }
            }
        }
    }
    // A stable sort by start keeps the file order among entries that begin together.
    for (auto& [id, list] : frames)
        std::stable_sort(list.begin(), list.end(), [](const WrittenEntry& a, const WrittenEntry& b) { return a.start < b.start; });
    return frames;
}

class ScoreTest : public ::testing::Test {
protected:
    // Resetting the host before and after each test keeps documents from leaking between tests.
    void SetUp() override {
        tessaro::Host().Reset();
        if (Material().empty()) GTEST_SKIP() << "no shared MusicXML material";
    }
    void TearDown() override { tessaro::Host().Reset(); }

    // Registers a host document for the file's path and lets Score fill it. The fixture keeps the
    // Score alive for the rest of the test.
    tessaro::Document& Open(const std::string& relative) {
        const std::string path = Material() + "/" + relative;
        tessaro::Document& doc = tessaro::Host().NewDocument(path);
        score = Score::Open(path, doc);
        return doc;
    }
    std::unique_ptr<Score> score;
};

struct Tally {
    // Per file: pitched notes compared, how many of those sit on transposing staves, and
    // mismatches.
    int checked = 0, transposed = 0, wrong = 0;
};

// The semitones a key of `fifths` sharps (+) or flats (-) gives a letter, A = 0 ... G = 6.
int KeyAlteration(int fifths, int letter) {
    // Sharps fall in the order F, C, G, D, A, E, B, since (5 + 4j) mod 7 gives 5, 2, 6, 3, 0, 4,
    // 1. Flats fall as B, E, A, D, G, C, F, since (1 + 3j) mod 7 gives 1, 4, 0, 3, 6, 2, 5. Past
    // seven the cycle repeats, so ten sharps raise F, C and G twice.
    int alteration = 0;
    for (int j = 0; j < fifths; ++j)
        if (letter == (5 + 4 * j) % 7) ++alteration;
    for (int j = 0; j < -fifths; ++j)
        if (letter == (1 + 3 * j) % 7) --alteration;
    return alteration;
}

void CheckPitches(tessaro::Document& doc, const Score& score, const std::string& name, Tally& tally) {
    pugi::xml_document xml;
    ASSERT_TRUE(xml.load_string(score.Text().c_str()));
    auto written = WrittenFrames(xml.document_element(), score.Staves());
    for (const auto& [id, entries] : written) {
        // Loads the one-measure layer of each frame. Its entry count must match the file, because
        // entries are paired by index.
        tc::TCNoteEntryLayer layer(id.layer, id.staff, id.measure, id.measure);
        ASSERT_TRUE(layer.Load()) << name;
        ASSERT_EQ(layer.count, static_cast<int>(entries.size())) << name << " staff " << id.staff << " m" << id.measure;
        tc::TCKeySignature key(tc::FRAMEWORK_VERSION);
        // The measure's key is built separately so notes on transposing staves can be recomputed
        // from it.
        key.SetKeyValue(static_cast<uint16_t>(tessaro::musicxml::MeasureKeyValue(doc, id.measure)));
        for (int e = 0; e < layer.count; ++e) {
            tc::TCNoteEntry* entry = layer.GetItemAt(e);
            const WrittenEntry& w = entries[static_cast<std::size_t>(e)];
            // A rest on either side skips the pair, but the pairing by index goes on.
            if (w.rest || entry->IsRest()) continue;
            ASSERT_EQ(entry->count, static_cast<int>(w.notes.size())) << name << " m" << id.measure;
            // The staff settings in force: how far the written pitch lies
            // from the concert one, and the written key's extra fifths.
            tc::TCCurrentStaffSpec settings(tc::FRAMEWORK_VERSION);
            // A staff counts as transposing only if its settings load for this entry and either
            // the interval or the alteration is nonzero.
            const bool transposed = settings.Load(entry) && (settings.GetTransposeInterval() != 0 ||
                                                             settings.GetTransposeAlteration() != 0);
            for (int n = 0; n < entry->count; ++n) {
                const Written& note = w.notes[static_cast<std::size_t>(n)];
                if (note.step == 0) continue;  // unpitched
                ++tally.checked;
                tc::TCNote* pitch = entry->GetItemAt(n);
                char letter = pitch->CalcPitchChar();
                int16_t alter = pitch->CalcPitchRaiseLower();
                if (transposed) {
                    ++tally.transposed;
                    // The letter is root + displacement + interval, brought into 0..6 even when
                    // the sum is negative. For example, root 2 (C) + displacement 4 + interval −1
                    // gives 5, which is F.
                    const int index = ((key.CalcScaleRootIndex() + pitch->GetDisplacement() + settings.GetTransposeInterval()) % 7 + 7) % 7;
                    letter = static_cast<char>('A' + index);
                    // The key's low byte read as signed fifths, plus the transposition's extra
                    // fifths, gives the written key. For example, 0x00FF is −1, and an alteration
                    // of 2 makes it one sharp.
                    const int fifths = static_cast<int8_t>(key.GetKeyValue() & 0xFF) + settings.GetTransposeAlteration();
                    alter = static_cast<int16_t>(pitch->GetRaiseLower() + KeyAlteration(fifths, index));
                }
                if (letter != note.step || alter != note.alter) {
                    // Only the first five mismatches of a file are reported, but every one is
                    // counted in wrong.
                    if (++tally.wrong <= 5)
                        ADD_FAILURE() << name << " staff " << id.staff << " measure " << id.measure << ": file "
                                      << note.step << note.alter << ", computed " << letter << alter;
                }
            }
        }
    }
}

// Every file must match all its pitches and check at least one. Across all files some notes must
// go through the transposing branch.
TEST_F(ScoreTest, LettersAndAlterationsGiveBackTheWrittenPitches) {
    const char* files[] = {"corpus/bach_bwv66.6.mxl", "corpus/bach_bwv4.8.mxl", "corpus/bach_bwv1.6.mxl",
                           "corpus/joplin_maple_leaf_rag.mxl", "corpus/schubert_Lindenbaum.xml",
                           "corpus/corelli_opus3no1_1grave.xml", "corpus/haydn_opus74no1_movement1.mxl",
                           "corpus/mozart_k458_movement1.mxl", "corpus/beethoven_opus18no1_movement1.mxl", "corpus/beethoven_opus133.mxl",
                           "corpus/handel_rinaldo_Lascia_chio_pianga.mxl", "corpus/beach_prayer_of_a_tired_child.musicxml",
                           "testsuite/13a-KeySignatures.xml", "testsuite/13b-KeySignatures-ChurchModes.xml",
                           "testsuite/01a-Pitches-Pitches.xml", "testsuite/43b-MultiStaff-DifferentKeys.xml",
                           "testsuite/72a-TransposingInstruments.xml", "testsuite/72b-TransposingInstruments-Full.xml",
                           "testsuite/72c-TransposingInstruments-Change.xml", "testsuite/72d-TransposingInstruments-scorePitch.xml",
                           "testsuite/41c-StaffGroups.xml"};
    Tally total;
    for (const char* file : files) {
        SCOPED_TRACE(file);
        // Each file opens into a freshly reset host, so documents and records never mix.
        tessaro::Host().Reset();
        tessaro::Document& doc = Open(file);
        Tally tally;
        CheckPitches(doc, *score, file, tally);
        EXPECT_EQ(tally.wrong, 0) << file;
        EXPECT_GT(tally.checked, 0) << file;
        total.checked += tally.checked;
        total.transposed += tally.transposed;
        total.wrong += tally.wrong;
    }
    EXPECT_GT(total.transposed, 0) << "transposing staves were checked";
    std::printf("pitches checked %d, on transposing staves %d\n", total.checked, total.transposed);
}

TEST_F(ScoreTest, KeysBarlinesAndBreaksReachTheMeasures) {
    tessaro::Document& doc = Open("testsuite/13a-KeySignatures.xml");
    // The file walks the keys from 7 flats up to 7 sharps, major and minor.
    std::set<int> values;
    // Collects the key value of every measure. The file's sweep of keys gives at least 20 distinct
    // values.
    for (int16_t m = 1; m <= static_cast<int16_t>(doc.measures.size()); ++m) {
        tc::TCMeasure measure(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(measure.Load(static_cast<uint16_t>(m)));
        values.insert(measure.GetKeyValue());
    }
    EXPECT_GE(values.size(), 20u);
    tc::TCMeasure first(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(first.Load(1));
    // The first measure must hold seven flats with root index 2.
    EXPECT_EQ(first.GetKeySignature()->CalcFlats(), 7);
    EXPECT_EQ(first.GetKeySignature()->CalcScaleRootIndex(), 2);  // C flat major

    tessaro::Host().Reset();
    Open("testsuite/46a-Barlines.xml");
    std::map<int, int> rights;
    // Right barline styles are counted over measures 1 to 12, skipping any that do not load. At
    // least four styles must appear.
    for (uint16_t m = 1; m <= 12; ++m) {
        tc::TCMeasure measure(tc::FRAMEWORK_VERSION);
        if (measure.Load(m)) rights[measure.GetBarline()]++;
    }
    EXPECT_GE(rights.size(), 4u);  // several barline styles

    tessaro::Host().Reset();
    tessaro::Document& breaks = Open("testsuite/52b-Breaks.xml");
    tc::TCPage page(tc::FRAMEWORK_VERSION);
    // Page 1 must reach a last system. Page 2 must exist, and its first system must carry the page
    // break.
    ASSERT_TRUE(page.Load(1));
    EXPECT_GE(page.CalcLastSystem(), 1);
    ASSERT_TRUE(page.Load(2));  // the file forces a new page
    tc::TCStaffSystem system(tc::FRAMEWORK_VERSION);
    ASSERT_TRUE(system.Load(static_cast<uint16_t>(page.GetFirstSystem())));
    EXPECT_TRUE(system.HasPageBreak());
    EXPECT_GT(breaks.records.Count(tessaro::records::kSystem), 1u);
}

TEST_F(ScoreTest, StavesCarryNamesTranspositionsAndClefs) {
    Open("testsuite/72a-TransposingInstruments.xml");
    std::vector<std::string> names;
    std::vector<int> intervals;
    // Reads each of the first three staves' full name and transposition interval.
    for (uint16_t s = 1; s <= 3; ++s) {
        tc::TCStaff staff(tc::FRAMEWORK_VERSION);
        ASSERT_TRUE(staff.Load(s));
        std::unique_ptr<tc::TCString> name(staff.CreateFullNameString());
        names.push_back(name->GetCString());
        intervals.push_back(staff.GetTransposeInterval());
    }
    EXPECT_FALSE(names[0].empty());
    // Some staff transposes; the concert-pitch staff does not.
    EXPECT_NE(std::count(intervals.begin(), intervals.end(), 0), 3);

    tessaro::Host().Reset();
    Open("testsuite/12aa-Clefs_Pitch_Traditional.xml");
    // Entries under different clefs get clef definitions with different offsets.
    std::set<int> offsets;
    // Layer 0 of staff 1 across every measure. Actual minus written displacement isolates what
    // clef and staff settings add, and four clefs must give at least four distinct offsets.
    tc::TCNoteEntryLayer layer(0, 1, 1, static_cast<int16_t>(tessaro::Host().Current()->measures.size()));
    ASSERT_TRUE(layer.Load());
    for (int e = 0; e < layer.count; ++e) {
        tc::TCNoteEntry* entry = layer.GetItemAt(e);
        if (entry->count == 0) continue;
        const int16_t actual = entry->GetItemAt(0)->CalcActualDisplacement();
        offsets.insert(actual - entry->GetItemAt(0)->GetDisplacement());
    }
    EXPECT_GE(offsets.size(), 4u);
}

// Gathers the text of every expression found in each measure's cell. There must be more than five,
// with an "f" or "ff" among them.
TEST_F(ScoreTest, DirectionsBecomeExpressions) {
    tessaro::Document& doc = Open("testsuite/31a-Directions.xml");
    int texts = 0;
    std::set<std::string> seen;
    for (uint16_t m = 1; m <= doc.measures.size(); ++m) {
        tc::TCCell cell(m, 1);
        tc::TCExpressions expressions;
        expressions.LoadAllInCell(&cell, 0, tc::FRAMEWORK_VERSION);
        for (int i = 0; i < expressions.count; ++i) {
            auto* e = static_cast<tc::TCExpression*>(expressions.GetItemAt(i));
            std::unique_ptr<tc::TCTextExpressionDef> def(e->CreateTextExpressionDef());
            ASSERT_NE(def, nullptr);
            std::unique_ptr<tc::TCString> text(def->CreateTextString());
            seen.insert(text->GetCString());
            ++texts;
        }
    }
    EXPECT_GT(texts, 5);
    EXPECT_TRUE(seen.count("ff") || seen.count("f")) << texts;
}

}  // namespace
}  // namespace document_test
