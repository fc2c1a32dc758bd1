// A fresh substitute host with one open document for every test.
#pragma once

#include <gtest/gtest.h>

#include "tessaro/model/host_state.h"

namespace texts_test {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        tessaro::Host().Reset();
        doc = &tessaro::Host().NewDocument("texts.tes");
    }
    void TearDown() override { tessaro::Host().Reset(); }

    tessaro::RecordStore& store() { return doc->records; }

    tessaro::Document* doc = nullptr;
};

}  // namespace texts_test
