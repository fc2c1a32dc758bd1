// A fresh substitute host per test with one score of entries, frames loaded
// through the framework's wrapper, and the host's detail records at hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/music/note_entry.h"
#include "host/frame_calls.h"
#include "host/host_calls.h"
#include "tessaro/model/detail_records.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"
#include "tessaro/model/score_text.h"

namespace details_test {

using tessaro::Host;

// A frame handed out by the host, freed at scope end.
class LoadedFrame {
public:
    LoadedFrame(int16_t slot, int16_t measure, int16_t layer)
        : frame(tc::TX_LoadTGF(0, slot, measure, layer, 1, tc::FRAMEWORK_VERSION)) {}
    ~LoadedFrame() {
        if (frame != nullptr) tc::TX_FreeTGF(frame, tc::FRAMEWORK_VERSION);
    }
    LoadedFrame(const LoadedFrame&) = delete;
    LoadedFrame& operator=(const LoadedFrame&) = delete;

    tc::QXTGF2005a* frame;
};

class HostTest : public ::testing::Test {
protected:
    // One staff, one measure: four quarter notes, entries numbered 1 to 4.
    void SetUp() override {
        tessaro::ResetFrames();
        Host().Reset();
        doc = &Host().NewDocument("details.tes");
        std::string error;
        ASSERT_TRUE(tessaro::ApplyScoreText(*doc, "measures 1\nstaves 1\nstaff 1 layer 0: q C4 E4 q D4 q E4 q F4 G4", error))
            << error;
        frame = std::make_unique<LoadedFrame>(1, 1, 0);
        ASSERT_NE(frame->frame, nullptr);
        for (int i = 0; i < 4; ++i) entries.push_back(std::make_unique<tc::TCNoteEntry>(frame->frame, i, nullptr));
    }
    void TearDown() override {
        entries.clear();
        frame.reset();
        EXPECT_EQ(tessaro::LiveFrameCount(), 0) << "frames handed out and never freed";
        tessaro::ResetFrames();
        Host().Reset();
    }

    tessaro::RecordStore& store() { return doc->records; }
    tc::TCNoteEntry& Entry(int index) { return *entries[static_cast<std::size_t>(index)]; }
    uint32_t Number(int index) { return Entry(index).GetEntryNumber(); }
    bool HasFlag(int index, uint32_t mask) { return (Entry(index).GetEntryFlags() & mask) != 0; }
    std::size_t Calls(const char* service) { return store().CallsOf(service).size(); }

    tessaro::Document* doc = nullptr;
    std::unique_ptr<LoadedFrame> frame;
    std::vector<std::unique_ptr<tc::TCNoteEntry>> entries;
};

}  // namespace details_test
