// Every score of the shared test material that the reader accepts must
// come back unchanged when nothing was changed, and with exactly the
// changed pitches when every kind of change is made to it; what it writes
// must validate against the MusicXML schema whenever its input did. The
// plug-in's three operations run between its first two staves, measure by
// measure and over the whole score, and what they leave is written back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "score_helpers.h"
#include "tessaro/driver/module_loader.h"
#include "tessaro/musicxml/score.h"
#include "tessaro/session/score_session.h"

namespace fs = std::filesystem;
using namespace musicxml_test;
using tessaro::Document;
using tessaro::musicxml::Score;

namespace {

std::vector<std::string> MaterialFiles() {
    std::vector<std::string> files;
    std::string dir = SharedMusicXmlDir();
    if (dir.empty()) return files;
    for (const char* sub : {"testsuite", "corpus"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(dir) / sub, ec)) {
            std::string ext = e.path().extension().string();
            if (ext == ".xml" || ext == ".musicxml" || ext == ".mxl") files.push_back(std::string(sub) + "/" + e.path().filename().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Makes every kind of change the plug-in makes, entry after entry: a note
// added to a chord, a chord's first note removed or a single pitch moved,
// a note entry turned into a rest and a rest into a note; every fourth
// entry stays as it is.
void ChangeEverything(Document& doc) {
    std::size_t i = 0;
    for (auto& [key, content] : doc.layers)
        for (auto& record : content.entries) {
            std::vector<Pitch> pitches = PitchesOf(record);
            switch (i++ % 4) {
                case 0:
                    if (pitches.empty()) pitches.push_back({static_cast<int16_t>(i % 7), 0});
                    else if (pitches.size() < 12) pitches.push_back({static_cast<int16_t>(pitches.back().first + 2), 0});
                    break;
                case 1:
                    if (pitches.size() >= 2) pitches.erase(pitches.begin());
                    else if (pitches.size() == 1) pitches[0] = {static_cast<int16_t>(pitches[0].first + 1), 0};
                    break;
                case 2: pitches.clear(); break;
                default: continue;
            }
            SetPitches(record, pitches);
        }
}

class MaterialRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(MaterialRoundTrip, NothingLostAndOnlyChangesWritten) {
    std::string path = SharedMusicXmlDir() + "/" + GetParam();
    std::string input = tessaro::musicxml::ReadScoreFile(path).xml;
    static const bool xmllint = HaveXmllint();
    bool inputValid = xmllint && Validates(input, "in");

    Document doc;
    std::unique_ptr<Score> score;
    try {
        score = Score::Open(path, doc);
    } catch (const std::exception& e) {
        std::string message = e.what();
        std::cout << "REFUSED " << GetParam() << ": " << message << "\n";
        EXPECT_NE(message.find(path), std::string::npos) << "the message names the file";
        EXPECT_FALSE(inputValid) << "a schema-valid score was refused: " << message;
        return;
    }

    // Unchanged: the same tree comes back.
    EXPECT_EQ(score->Apply(doc), 0u);
    std::string same = score->Text();
    ASSERT_EQ(Canonical(input).rfind("unparsable", 0), std::string::npos);
    EXPECT_EQ(Canonical(same), Canonical(input));

    // Changed: re-reading what was written gives the changed document, and
    // everything but the notes is as it was.
    ChangeEverything(doc);
    score->Apply(doc);
    std::string changed = score->Text();
    Document again;
    auto reread = Score::FromText(changed, again);
    std::vector<EntryView> want = Entries(doc), got = Entries(again);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_TRUE(got[i] == want[i]) << "entry " << i << " staff " << want[i].frame.staff << " measure "
                                       << want[i].frame.measure << " layer " << want[i].frame.layer;
    }
    ASSERT_EQ(reread->Staves().size(), score->Staves().size());
    for (std::size_t s = 0; s < score->Staves().size(); ++s) EXPECT_EQ(reread->Staves()[s].voices, score->Staves()[s].voices);
    EXPECT_EQ(Canonical(changed, true), Canonical(input, true));
    std::string errors;
    if (inputValid) {
        EXPECT_TRUE(Validates(changed, "out", &errors)) << "the written score does not validate:\n" << errors;
    }
}

// The operations between the first two staves, over every measure: each
// either runs or, when nothing matches, says where the rhythms differ; a
// refused operation changes nothing; the written result reads back as the
// document the plug-in left.
// "duration 512 at 341, pitches 0/0 4/-1" for a failure message.
std::string Describe(const EntryView& e) {
    std::string text = "duration " + std::to_string(e.duration) + " at " + std::to_string(e.elapsed) + ", pitches";
    for (const auto& [displacement, raiseLower] : e.pitches) text += " " + std::to_string(displacement) + "/" + std::to_string(raiseLower);
    return text;
}

TEST_P(MaterialRoundTrip, OperationsBetweenTheFirstTwoStavesRunAndWriteBack) {
    namespace session = tessaro::session;
    const std::string path = SharedMusicXmlDir() + "/" + GetParam();
    std::string error;
    tessaro::PluginDriver* plugin = session::LoadPlugin(tessaro::DefaultPluginPath(), error);
    ASSERT_NE(plugin, nullptr) << error;
    struct Run { session::Operation op; bool byMeasure; } runs[] = {
        {session::Operation::Unisons, true}, {session::Operation::Differences, true}, {session::Operation::Merge, true},
        {session::Operation::Merge, false}};
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(session::OperationName(run.op)) + (run.byMeasure ? " by measure" : ""));
        std::unique_ptr<session::ScoreSession> score;
        try {
            score = session::ScoreSession::Open(path);
        } catch (const std::exception&) {
            return;  // the round-trip test reports refusals
        }
        if (score->Doc().slots.size() < 2) return;
        session::RunOptions options;
        options.byMeasure = run.byMeasure;
        auto outcome = session::RunOperation(*score, *plugin, run.op, score->Select("1:*"), score->Select("2:*"), options);
        EXPECT_FALSE(outcome.sourceRefused);
        if (!outcome.done) {
            EXPECT_FALSE(outcome.rhythmDifferences.empty()) << "a refusal says where the rhythms differ";
            EXPECT_TRUE(score->Changes().empty());
        }
        EXPECT_EQ(outcome.changedEntries, score->Changes().size());
        EXPECT_EQ(score->Score().Apply(score->Doc()), outcome.changedEntries);
        Document again;
        Score::FromText(score->Score().Text(), again);
        const std::vector<EntryView> want = Entries(score->Doc()), got = Entries(again);
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(got[i] == want[i]) << "the written score reads back otherwise at entry " << i << ", staff "
                                           << want[i].frame.staff << " measure " << want[i].frame.measure << " layer "
                                           << want[i].frame.layer << ": " << Describe(got[i]) << " instead of " << Describe(want[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Shared, MaterialRoundTrip, testing::ValuesIn(MaterialFiles()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MaterialRoundTrip);

TEST(MaterialPresence, SharedMaterialIsThere) {
    if (SharedMusicXmlDir().empty())
        GTEST_SKIP() << "no shared MusicXML material at " << TONECROSS_SOURCE_DIR << "/../shared/musicxml; the corpus checks did not run";
    EXPECT_FALSE(MaterialFiles().empty());
}

}  // namespace
