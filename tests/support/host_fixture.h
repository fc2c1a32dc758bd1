// What tests against the live substitute host share: a fresh host per test,
// documents from the score text form, frames loaded through the framework's
// wrapper and freed at scope end, and a check that every frame handed out
// was given back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/frame_calls.h"
#include "host/host_calls.h"
#include "tessaro/model/frame_memory.h"
#include "tessaro/model/frame_store.h"
#include "tessaro/model/host_state.h"
#include "tessaro/model/score_text.h"

namespace host_test {

using tessaro::Host;

class HostTest : public ::testing::Test {
public:
    // Every frame handed out was given back, and none was named that never was.
    static void ExpectFramesGivenBack() {
        EXPECT_EQ(tessaro::LiveFrameCount(), 0) << "frames handed out and never freed";
        EXPECT_EQ(tessaro::FrameFaultCount(), 0) << "calls naming frames the host never handed out";
        tessaro::ResetFrames();
        Host().Reset();
    }

protected:
    // Every test starts with freed frames protected, whatever the one before did.
    void SetUp() override {
        tessaro::ResetFrames();
        tessaro::SetFreedMemoryProtection(true);
        Host().Reset();
        tc::_CanAddNoteRecordToRests = true;
    }
    void TearDown() override { ExpectFramesGivenBack(); }

    // A new current document from score text.
    tessaro::Document& Score(const std::string& text, const std::string& path = "test") {
        tessaro::Document& doc = Host().NewDocument(path);
        std::string error;
        EXPECT_TRUE(tessaro::ApplyScoreText(doc, text, error)) << error;
        return doc;
    }

    std::string Layer(int16_t staff, int16_t layer) { return tessaro::LayerText(*Host().Current(), staff, layer); }
};

// A frame loaded through the framework's wrapper, freed at scope end.
class LoadedFrame {
public:
    LoadedFrame(int16_t slot, int16_t measure, int16_t layer)
        : frame(tc::TX_LoadTGF(0, slot, measure, layer, 1, tc::FRAMEWORK_VERSION)) {}
    ~LoadedFrame() {
        if (frame != nullptr) tc::TX_FreeTGF(frame, tc::FRAMEWORK_VERSION);
    }
    LoadedFrame(const LoadedFrame&) = delete;
    LoadedFrame& operator=(const LoadedFrame&) = delete;

    unsigned char* Record(int index) const {
        return static_cast<unsigned char*>(tc::qxtgf::entries.get(frame)) + tc::qxentry::kSize * index;
    }
    int Count() const { return tc::qxtgf::entryCount.get(frame); }

    tc::QXTGF2005a* frame;
};

}  // namespace host_test
