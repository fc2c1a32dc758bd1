/*
 * Implements LayerTable on per-staff rows of cells that point into one contents array. operator[]
 * widens every row once a layer index reaches the extent, grows a staff's row by whole measures,
 * and fills an empty cell from the most recently freed place before appending. erase empties the
 * content's slot and remembers its place, so the place numbers held by other cells never change.
 */
#include "tessaro/model/layer_table.h"

#include <algorithm>
#include <stdexcept>

namespace tessaro {

namespace {
// The host's layer count: rows start that wide and widen only for a key beyond it.
constexpr std::size_t kHostLayers = 4;
}  // namespace

LayerTable& LayerTable::operator=(const LayerTable& other) {
    // The contents' keys are const: a copy is built whole, then moved in.
    if (this != &other) *this = LayerTable(other);
    return *this;
}

LayerContent& LayerTable::at(const FrameKey& key) {
    const Cell* cell = CellOf(key);
    if (cell == nullptr || *cell == 0) throw std::out_of_range("no such layer");
    return contents[*cell - 1]->second;
}

LayerContent& LayerTable::operator[](const FrameKey& key) {
    if (key.staff < 0 || key.measure < 0 || key.layer < 0) throw std::out_of_range("layer key with a negative part");
    if (static_cast<std::size_t>(key.layer) >= layerExtent)
        WidenLayers(std::max(static_cast<std::size_t>(key.layer) + 1, kHostLayers));
    const auto staff = static_cast<std::size_t>(key.staff);
    if (staff >= rows.size()) rows.resize(staff + 1);
    std::vector<Cell>& row = rows[staff];
    // Whole measures at a time; the row's capacity grows geometrically.
    if (CellIndex(key) >= row.size()) row.resize((static_cast<std::size_t>(key.measure) + 1) * layerExtent);
    // Measure 2 with extent 4 has grown the row to 12 cells, so cell 2 * 4 + layer now exists.
    Cell& cell = row[CellIndex(key)];
    if (cell == 0) {
        if (freed.empty()) {
            contents.emplace_back(std::in_place, key, LayerContent{});
            cell = static_cast<Cell>(contents.size());
        } else {
            contents[freed.back()].emplace(key, LayerContent{});
            cell = freed.back() + 1;
            freed.pop_back();
        }
        ++live;
    }
    return contents[cell - 1]->second;
}

LayerTable::size_type LayerTable::erase(const FrameKey& key) {
    const Cell* found = CellOf(key);
    if (found == nullptr || *found == 0) return 0;
    Cell& cell = rows[static_cast<std::size_t>(key.staff)][CellIndex(key)];
    // The slot is emptied, not removed, so the place numbers stored in other cells stay valid; the
    // next insertion takes this place back.
    contents[cell - 1].reset();
    freed.push_back(cell - 1);
    cell = 0;
    --live;
    return 1;
}

void LayerTable::clear() { *this = LayerTable(); }

LayerTable::iterator LayerTable::Seek(const FrameKey& key, bool after) {
    if (key.staff < 0) return begin();
    const auto staff = static_cast<std::size_t>(key.staff);
    if (staff >= rows.size()) return end();
    const std::vector<Cell>& row = rows[staff];
    const std::size_t measures = layerExtent == 0 ? 0 : row.size() / layerExtent;
    // Past the row's end the iterator moves on to the next staff itself.
    std::size_t cell = 0;
    // A negative measure starts at the staff's first cell, a negative layer at its measure's first
    // cell, and a layer past the extent at the next measure's first cell.
    if (key.measure >= 0 && static_cast<std::size_t>(key.measure) >= measures) {
        cell = row.size();
    } else if (key.measure >= 0) {
        // Extent 4, key {1, 2, 1}: lower_bound starts at cell 9, upper_bound at cell 10, and the
        // iterator then skips empty cells from there.
        cell = static_cast<std::size_t>(key.measure) * layerExtent;
        if (key.layer >= 0 && static_cast<std::size_t>(key.layer) >= layerExtent)
            cell += layerExtent;
        else if (key.layer >= 0)
            cell += static_cast<std::size_t>(key.layer) + (after ? 1 : 0);
    }
    return iterator(this, staff, cell);
}

void LayerTable::WidenLayers(std::size_t layers) {
    for (std::vector<Cell>& row : rows) {
        const std::size_t measures = layerExtent == 0 ? 0 : row.size() / layerExtent;
        // Each measure's old cells land at the start of its wider block and the new layers start
        // as 0 (empty): widening 4 to 7 moves measure 1 from cells 4-7 to 7-10.
        std::vector<Cell> wider(measures * layers);
        for (std::size_t m = 0; m < measures; ++m)
            std::copy_n(row.begin() + static_cast<std::ptrdiff_t>(m * layerExtent), layerExtent,
                        wider.begin() + static_cast<std::ptrdiff_t>(m * layers));
        row = std::move(wider);
    }
    layerExtent = layers;
}

}  // namespace tessaro
