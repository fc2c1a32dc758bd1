// Sessions: a score read from a file or from its bytes, the plug-in run on
// it, and several scores open at once without touching each other.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "score_helpers.h"
#include "tessaro/driver/module_loader.h"
#include "tessaro/model/host_state.h"
#include "tessaro/session/score_session.h"

using namespace musicxml_test;
using tessaro::session::Operation;
using tessaro::session::ScoreSession;

namespace {

const std::string kSample = std::string(TONECROSS_SOURCE_DIR) + "/examples/tonecross-sample.musicxml";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

tessaro::PluginDriver& Plugin() {
    std::string error;
    tessaro::PluginDriver* plugin = tessaro::session::LoadPlugin(tessaro::DefaultPluginPath(), error);
    if (!plugin) throw std::runtime_error(error);
    return *plugin;
}

TEST(Session, BytesReadLikeTheFileAndClosingLeavesTheHostWithoutTheDocument) {
    const std::size_t open = tessaro::Host().documents.size();
    {
        auto fromFile = ScoreSession::Open(kSample);
        auto fromBytes = ScoreSession::FromBytes("upload.musicxml", Slurp(kSample));
        EXPECT_EQ(Entries(fromFile->Doc()), Entries(fromBytes->Doc()));
        EXPECT_EQ(fromFile->Score().Text(), fromBytes->Score().Text());
        EXPECT_EQ(tessaro::Host().documents.size(), open + 2);
    }
    EXPECT_EQ(tessaro::Host().documents.size(), open);
    EXPECT_THROW(ScoreSession::FromBytes("bad.musicxml", "<score-partwise><part"), tessaro::musicxml::ScoreError);
}

TEST(Session, AnOperationChangesOnlyItsOwnScore) {
    auto first = ScoreSession::Open(kSample);
    auto second = ScoreSession::Open(kSample);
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
    auto outcome = tessaro::session::RunOperation(*score, Plugin(), Operation::Unisons, score->Select("1-2:1"),
                                                  score->Select("2:1"));
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.sourceRefused);
    ASSERT_EQ(outcome.alerts.size(), 1u);
    EXPECT_EQ(outcome.alerts[0].title, "Source Set Error");
}

}  // namespace
