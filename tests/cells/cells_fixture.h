// A fresh substitute host per test, scores from the text form, regions by
// slot and measure, and a handler that records what a walk hands it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/collection.h"
#include "framework/music/region.h"
#include "host/host_calls.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"
#include "tessaro/model/score_text.h"

namespace cells_test {

using tessaro::Host;

inline constexpr int32_t kEnd = tc::qregion::kToMeasureEnd;

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::ResetFrames();
        Host().Reset();
        tc::_CanAddNoteRecordToRests = true;
    }
    void TearDown() override {
        EXPECT_EQ(tessaro::LiveFrameCount(), 0) << "frames handed out and never freed";
        EXPECT_EQ(tessaro::FrameFaultCount(), 0) << "calls naming frames the host never handed out";
        tessaro::ResetFrames();
        Host().Reset();
    }

    tessaro::Document& Score(const std::string& text) {
        tessaro::Document& doc = Host().NewDocument("cells");
        std::string error;
        EXPECT_TRUE(tessaro::ApplyScoreText(doc, text, error)) << error;
        return doc;
    }
    std::string Layer(int16_t staff, int16_t layer) { return tessaro::LayerText(*Host().Current(), staff, layer); }
};

inline tc::TCMusicRegion Region(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int32_t startPos,
                                int16_t lastMeasure, int32_t endPos) {
    tessaro::Region r;
    r.start = {0, firstSlot, firstMeasure, startPos};
    r.end = {0, lastSlot, lastMeasure, endPos};
    tc::QREGION record = r.ToRecord();
    return tc::TCMusicRegion(&record);
}

// Records every callback in order; Iterate answers through `answer`.
class RecordingHandler : public tc::TCIteratorHandler {
public:
    bool Iterate(tc::__TCBase* element) override {
        calls.push_back("Iterate");
        elements.push_back(element);
        return answer ? answer(element) : true;
    }
    bool IsMatch(tc::__TCBase* element) override {
        calls.push_back("IsMatch");
        return match ? match(element) : false;
    }
    bool PreBrowse() override {
        calls.push_back("PreBrowse");
        return preBrowse;
    }
    bool PreLoop() override {
        calls.push_back("PreLoop");
        return preLoop;
    }
    void PostBrowse() override { calls.push_back("PostBrowse"); }
    void PostLoop() override { calls.push_back("PostLoop"); }

    int Count(const std::string& name) const {
        int n = 0;
        for (const auto& c : calls) n += c == name;
        return n;
    }

    std::function<bool(tc::__TCBase*)> answer;
    std::function<bool(tc::__TCBase*)> match;
    bool preBrowse = true;
    bool preLoop = true;
    std::vector<std::string> calls;
    std::vector<tc::__TCBase*> elements;
};

}  // namespace cells_test
