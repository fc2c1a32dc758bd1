// A fresh substitute host with one open document for every test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tessaro/model/host_state.h"

namespace records_test {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("records.tes");
    }
    void TearDown() override { tessaro::Host().Reset(); }

    tessaro::RecordStore& store() { return doc->records; }
    // Places a record of `size` bytes, each byte `fill`.
    void Place(uint32_t tag, int16_t item, int16_t inci, std::size_t size, unsigned char fill = 0x11,
               uint32_t tail = 0) {
        store().Put(tag, tessaro::MakeRecordId(item, inci, tail), tessaro::RecordBytes(size, fill));
    }
    const tessaro::RecordCall& LastCall(const char* service) {
        auto calls = store().CallsOf(service);
        EXPECT_FALSE(calls.empty()) << service;
        static tessaro::RecordCall none;
        if (calls.empty()) return none;
        last = calls.back();
        return last;
    }

    tessaro::Document* doc = nullptr;
    tessaro::RecordCall last;
};

}  // namespace records_test
