// The document's layer table answers as an ordered map of the same keys.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

#include "tessaro/model/layer_table.h"

namespace entries_test {
namespace {

using tessaro::FrameKey;
using tessaro::LayerContent;
using tessaro::LayerTable;

// The walk, each layer's key and first duration byte, as the map holds them.
std::vector<std::pair<FrameKey, unsigned char>> Walk(const LayerTable& table) {
    // Runs the same random inserts and erases on a LayerTable and on a std::map<FrameKey,
    // LayerContent>. Both must then agree on size, in-order walk and a copied table's walk. They
    // must also agree on contains, find, lower_bound and upper_bound for keys inside the used
    // rows, at their edges and far outside them. The two Walk overloads turn either container into
    // keys plus one byte each, so order and content are compared without LayerContent equality.
    // The second test checks that a layer's entry storage stays put while hundreds of layers
    // arrive, and that absent or negative-measure keys are refused.
    std::vector<std::pair<FrameKey, unsigned char>> out;
    // A layer with no entries reports 0 instead of indexing entries[0].
    for (const auto& [key, content] : table) out.emplace_back(key, content.entries.empty() ? 0 : content.entries[0][0]);
    return out;
}
std::vector<std::pair<FrameKey, unsigned char>> Walk(const std::map<FrameKey, LayerContent>& map) {
    std::vector<std::pair<FrameKey, unsigned char>> out;
    for (const auto& [key, content] : map) out.emplace_back(key, content.entries.empty() ? 0 : content.entries[0][0]);
    return out;
}

TEST(LayerTableTest, InsertsErasesFindsAndWalksAsAnOrderedMap) {
    LayerTable table;
    std::map<FrameKey, LayerContent> map;
    // Staves, measures and layers arrive out of order, some beyond the rows
    // and layers so far (widening every row), some erased and used again.
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, so every run replays the same 3000 steps;
    // next(below) takes the state's bits from 16 up and reduces them to [0, below).
    auto next = [&seed](int below) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int16_t>((seed >> 16) % static_cast<uint32_t>(below));
    };
    for (int step = 0; step < 3000; ++step) {
        // Braced initialisation evaluates the three next calls left to right, so both containers
        // get the same key. Measures widen from 0..39 to 0..89 after step 1500, and layers from
        // 0..3 to 0..6 after step 2000.
        const FrameKey key{next(6), next(step < 1500 ? 40 : 90), next(step < 2000 ? 4 : 7)};
        // About one step in four erases. Both sides return 0 or 1, and 0 for a key never inserted
        // or already erased.
        if (next(4) == 0) {
            EXPECT_EQ(table.erase(key), map.erase(key));
        } else {
            // The step number truncated to a byte, e.g. step 300 gives 44, records which insert
            // reached a key first.
            const auto byte = static_cast<unsigned char>(step);
            table[key].entries.push_back({byte});
            map[key].entries.push_back({byte});
        }
    }
    ASSERT_EQ(table.size(), map.size());
    EXPECT_EQ(Walk(table), Walk(map));
    const LayerTable copy = table;
    EXPECT_EQ(Walk(copy), Walk(map));

    // Lookups and bounds for keys inside and outside the rows.
    for (int16_t staff : {-1, 0, 3, 5, 6, 9})
        for (int16_t measure : {INT16_MIN, -1, 0, 17, 89, 90, 200})
            for (int16_t layer : {INT16_MIN, -1, 0, 2, 6, 7, INT16_MAX}) {
                const FrameKey key{staff, measure, layer};
                SCOPED_TRACE(::testing::Message() << staff << " " << measure << " " << layer);
                EXPECT_EQ(table.contains(key), map.count(key) == 1);
                EXPECT_EQ(table.find(key) == table.end(), map.find(key) == map.end());
                // Iterators of the two containers cannot be compared, so each bound is first
                // checked for end() on both sides and then compared by key.
                auto lower = table.lower_bound(key);
                auto mapLower = map.lower_bound(key);
                EXPECT_EQ(lower == table.end(), mapLower == map.end());
                if (lower != table.end() && mapLower != map.end()) {
                    EXPECT_EQ(lower->first, mapLower->first);
                }
                auto upper = table.upper_bound(key);
                auto mapUpper = map.upper_bound(key);
                EXPECT_EQ(upper == table.end(), mapUpper == map.end());
                if (upper != table.end() && mapUpper != map.end()) {
                    EXPECT_EQ(upper->first, mapUpper->first);
                }
            }

    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.begin(), table.end());
}

TEST(LayerTableTest, RecordsStayWhereTheyAreWhileTheTableGrowsAndAbsentKeysAreRefused) {
    LayerTable table;
    table[{1, 1, 0}].entries.resize(3);
    // Pointer to this layer's entry storage, taken before 500 more layers arrive in staff 2, layer
    // 9.
    const auto* record = table.at({1, 1, 0}).entries.data();
    for (int16_t measure = 0; measure < 500; ++measure) table[{2, measure, 9}].entries.resize(1);
    EXPECT_EQ(table.at({1, 1, 0}).entries.data(), record) << "a layer's records do not move when others arrive";

    const FrameKey absent{1, 2, 0};
    const FrameKey negative{1, -1, 0};
    EXPECT_THROW(table.at(absent), std::out_of_range);
    EXPECT_THROW(table[negative], std::out_of_range);
    EXPECT_EQ(table.find({-1, 1, 0}), table.end());
    // One layer plus 500: the refused at and operator[] calls and the failed find added none.
    EXPECT_EQ(table.size(), 501u);
}

}  // namespace
}  // namespace entries_test
