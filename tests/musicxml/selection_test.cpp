// The selection syntax against a document of 3 slots and 8 measures.
#include <gtest/gtest.h>

#include "host/host_records.h"
#include "tessaro/musicxml/selection.h"

using tessaro::musicxml::FormatSelection;
using tessaro::musicxml::ParseSelection;
using tessaro::musicxml::SelectionError;

namespace {

// Three staffs named A, B and C over 8 measures; positions range up to 4096, as 4096 is still
// inside a measure below and 4097 is refused.
tessaro::Document ThreeByEight() {
    tessaro::Document doc;
    for (const char* name : {"A", "B", "C"}) doc.AddStaff(name);
    doc.AddMeasures(8, 4096);
    return doc;
}

TEST(Selection, ReadsSlotsMeasuresAndPositions) {
    constexpr int32_t kEnd = tc::qregion::kToMeasureEnd;
    // Without a position a range starts at 0 and ends at kToMeasureEnd of its last measure; 3:6 is
    // a single slot and measure.
    struct Case { const char* text; int16_t s1, s2, m1; int32_t p1; int16_t m2; int32_t p2; } cases[] = {
        {"2:1-4", 2, 2, 1, 0, 4, kEnd},
        {"1-3:5-8", 1, 3, 5, 0, 8, kEnd},
        {"3:6", 3, 3, 6, 0, 6, kEnd},
        {"1:2@1024-2@3072", 1, 1, 2, 1024, 2, 3072},
        {"1:2@512-4", 1, 1, 2, 512, 4, kEnd},
        {"1:2@4096-3@4096", 1, 1, 2, 4096, 3, 4096},  // a measure's end is still within it
        {"*:*", 1, 3, 1, 0, 8, kEnd},
    };
    auto doc = ThreeByEight();
    for (const auto& c : cases) {
        tessaro::Region r = ParseSelection(c.text, doc);
        EXPECT_EQ(std::make_tuple(r.start.slot, r.end.slot, r.start.measure, r.start.pos, r.end.measure, r.end.pos),
                  std::make_tuple(c.s1, c.s2, c.m1, c.p1, c.m2, c.p2))
            << c.text;
        // *:* expands to all 3 slots and 8 measures and its formatted text is not compared; every
        // other case must format back to the text it came from.
        if (std::string(c.text) != "*:*") {
            EXPECT_EQ(FormatSelection(r), c.text);
        }
    }
}

TEST(Selection, RefusesWhatIsNotInTheScore) {
    auto doc = ThreeByEight();
    // Each is refused: empty or missing parts, slots and measures outside 1-3 and 1-8, reversed
    // ranges, positions past 4096 or ending before they start, stray separators and numbers too
    // large.
    for (const char* text : {"", "2", "0:1", "4:1", "3-2:1", "1:0", "1:9", "1:5-4", "1:x", "a:1", "1:1-", "1:1@", "1:2@900-2@100",
                             "1:1;2", "1--2:1", "99999999999:1",
                             "1:1@999999", "1:1@4097", "1:1-2@4097", "1:2@4097-3"})
        EXPECT_THROW(ParseSelection(text, doc), SelectionError) << text;
}

}  // namespace
