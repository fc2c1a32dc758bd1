// Articulation marks of a MusicXML score reach the framework as articulation
// records with their definitions.
#include <memory>
#include <string>
#include <vector>

#include "details_fixture.h"
#include "framework/music/articulation.h"
#include "tessaro/musicxml/score.h"

namespace details_test {
namespace {

namespace ad = tc::articulationdef;
using tc::FRAMEWORK_VERSION;

// Three entries: a C5-E5 chord, where both notes carry staccato and C5 also has accent and
// fermata; D5 with staccato and up-bow; and an unmarked E5.
const char kScore[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<score-partwise version="4.0">
  <part-list><score-part id="P1"><part-name>Violin</part-name></score-part></part-list>
  <part id="P1">
    <measure number="1">
      <attributes><divisions>1</divisions><time><beats>3</beats><beat-type>4</beat-type></time></attributes>
      <note><pitch><step>C</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>
        <notations><articulations><staccato/><accent/></articulations><fermata type="upright"/></notations></note>
      <note><chord/><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>
        <notations><articulations><staccato/></articulations></notations></note>
      <note><pitch><step>D</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type>
        <notations><articulations><staccato/></articulations><technical><up-bow/></technical></notations></note>
      <note><pitch><step>E</step><octave>5</octave></pitch><duration>1</duration><voice>1</voice><type>quarter</type></note>
    </measure>
  </part>
</score-partwise>
)";

class ScoreArticulations : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::ResetFrames();
        Host().Reset();
        doc = &Host().NewDocument("marks.musicxml");
        score = tessaro::musicxml::Score::FromText(kScore, *doc);
    }
    // Every frame a test loads must have been released before the host is reset.
    void TearDown() override {
        EXPECT_EQ(tessaro::LiveFrameCount(), 0);
        tessaro::ResetFrames();
        Host().Reset();
    }

    tessaro::Document* doc = nullptr;
    std::unique_ptr<tessaro::musicxml::Score> score;
};

TEST_F(ScoreArticulations, MarksBecomeArticulationsWithSharedDefinitions) {
    LoadedFrame loaded(1, 1, 0);
    ASSERT_NE(loaded.frame, nullptr);
    std::vector<std::unique_ptr<tc::TCNoteEntry>> entries;
    // Only the three entries the score places in the layer are wrapped.
    for (int i = 0; i < 3; ++i) entries.push_back(std::make_unique<tc::TCNoteEntry>(loaded.frame, i, nullptr));

    // Main symbols per entry; the staccato repeated on the chord's second note counts once.
    const std::vector<std::vector<int>> expected = {{46, 62, 85}, {46, 118}, {}};
    std::vector<std::vector<int16_t>> definitions;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        tc::TCNoteEntry& entry = *entries[i];
        // The entry's articulation flag is set exactly when marks are expected.
        EXPECT_EQ((entry.GetEntryFlags() & tc::qxentry::kArticulations) != 0, !expected[i].empty()) << i;
        entry.CacheArticulations();
        // When no articulations are cached the cast yields null, and the inner loop is skipped.
        auto* list = dynamic_cast<tc::TCArticulations*>(entry.articulations);
        std::vector<int> symbols;
        std::vector<int16_t> ids;
        for (int a = 0; list != nullptr && a < list->GetCount(); ++a) {
            std::unique_ptr<tc::TCArticulationDef> def(list->GetItemAt(a)->CreateArticulationDef());
            // Each definition record loads as 48 bytes.
            EXPECT_EQ(def->loadedSize, 48);
            EXPECT_NE(def->GetAutoPosSide(), 0);
            symbols.push_back(ad::mainSymbolChar.get(def->dataBlock));
            ids.push_back(list->GetItemAt(a)->GetDefinitionID());
        }
        EXPECT_EQ(symbols, expected[i]) << i;
        definitions.push_back(ids);
    }
    ASSERT_FALSE(definitions[0].empty());
    ASSERT_FALSE(definitions[1].empty());
    // The first mark of the chord and the first mark of D5 refer to the same definition record.
    EXPECT_EQ(definitions[0][0], definitions[1][0]);
    // Four distinct symbols across the entries give four definition records.
    EXPECT_EQ(doc->records.Count(tessaro::kArticulationDefTag), 4u);

    // The definitions come from the score: all four load as a collection would.
    tc::TCArticulationDef def(FRAMEWORK_VERSION);
    int loadedDefs = 0;
    // Walking with LoadFirst and LoadNext reaches every definition without a gap.
    for (bool more = def.LoadFirst(); more; more = def.LoadNext()) ++loadedDefs;
    EXPECT_EQ(loadedDefs, 4);
}

}  // namespace
}  // namespace details_test
