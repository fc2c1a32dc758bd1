#include "tessaro/musicxml/side_by_side.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tessaro::musicxml {
namespace {

// Producing on two threads while consuming in order ends as producing
// everything and then consuming in order would: the same consumes, and
// the same failure reported.
TEST(PipelineSideBySide, EndsAsProducingAllThenConsumingInOrderWould) {
    constexpr std::size_t kCount = 40;
    struct Case {
        const char* name;
        std::vector<std::size_t> produceFails;
        std::size_t consumeFails;  // kCount: none
        std::string failure;       // empty: none
        // Consumed, from index 0: exactly these when nothing failed to
        // produce; else at most these (alone, none is consumed before all
        // are produced; shared, those before the failure may be).
        std::size_t consumed;
    } cases[] = {
        {"no failure", {}, kCount, "", kCount},
        {"a consume fails", {}, 7, "consume 7", 7},
        {"of two produce failures the lowest", {30, 12}, kCount, "produce 12", 12},
        {"a late produce failure over an early consume failure", {35}, 3, "produce 35", 3},
    };
    for (const Case& c : cases)
        for (const bool share : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (share ? ", shared" : ", alone"));
            std::vector<int> produced(kCount, 0);
            std::vector<std::size_t> consumed;
            std::string failure;
            try {
                PipelineSideBySide(
                    kCount, share,
                    [&](std::size_t i) {
                        ++produced[i];
                        for (std::size_t f : c.produceFails)
                            if (f == i) throw std::runtime_error("produce " + std::to_string(i));
                    },
                    [&](std::size_t i) {
                        ASSERT_EQ(produced[i], 1) << "consumed before it was produced";
                        if (i == c.consumeFails) throw std::runtime_error("consume " + std::to_string(i));
                        consumed.push_back(i);
                    });
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
            EXPECT_EQ(failure, c.failure);
            for (std::size_t i = 0; i < consumed.size(); ++i) EXPECT_EQ(consumed[i], i);
            if (c.produceFails.empty())
                EXPECT_EQ(consumed.size(), c.consumed);
            else
                EXPECT_LE(consumed.size(), c.consumed);
            for (std::size_t i = 0; i < kCount; ++i) EXPECT_EQ(produced[i], 1) << "index " << i;
        }
}

}  // namespace
}  // namespace tessaro::musicxml
