// A fresh substitute host per test with one score of entries, frames loaded
// through the framework's wrapper, and the host's detail records at hand.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/music/note_entry.h"
#include "tessaro/model/detail_records.h"
#include "tests/support/host_fixture.h"

namespace details_test {

using tessaro::Host;

using host_test::LoadedFrame;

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
        host_test::HostTest::ExpectFramesGivenBack();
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
