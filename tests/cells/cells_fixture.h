// A fresh substitute host per test, scores from the text form, regions by
// slot and measure, and a handler that records what a walk hands it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/core/collection.h"
#include "framework/music/region.h"
#include "tests/support/host_fixture.h"

namespace cells_test {

using tessaro::Host;

inline constexpr int32_t kEnd = tc::qregion::kToMeasureEnd;

using host_test::HostTest;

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
