// A fresh substitute host with one open document of a few staves and
// measures for every test; the running host version is restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "host/binding.h"
#include "tessaro/model/host_state.h"
#include "tessaro/services/document_records.h"

namespace document_test {

namespace rec = tessaro::records;

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        savedVersion = tc::_RunningTessaroVersion;
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("score.tes");
        for (int i = 0; i < 4; ++i) doc->AddStaff("Staff " + std::to_string(i + 1));
        doc->AddMeasures(8, 4096);
    }
    void TearDown() override {
        tessaro::Host().Reset();
        tc::_RunningTessaroVersion = savedVersion;
    }

    tessaro::RecordStore& store() { return doc->records; }
    int Calls(const char* service) { return tessaro::Host().CallCount(service); }

    tessaro::Document* doc = nullptr;
    uint32_t savedVersion = 0;
};

}  // namespace document_test
