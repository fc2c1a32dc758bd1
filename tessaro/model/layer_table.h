// The layers of a document, found by staff, measure and layer. Every load
// and save of a frame looks one up, so a lookup is two array accesses: each
// staff has a row indexed by measure and layer that says where the layer's
// content stands in one array of them all. It answers as an ordered map from
// FrameKey to LayerContent: a key is there from its insertion until it is
// erased, and a walk goes in (staff, measure, layer) order.
//
// No part of a key may be negative. A staff's row reaches as far as the
// highest measure that staff has a layer in; a staff without layers has
// none. Inserting a key may move the contents of other layers (never their
// entry and tuplet arrays): references to a LayerContent and iterators do
// not survive an insertion, pointers to its records do.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/host_records.h"

namespace tessaro {

// One entry as the host stores it: its QXENTRY record, byte for byte.
using EntryRecord = std::array<unsigned char, tc::qxentry::kSize>;
using TupletElement = std::array<unsigned char, tc::tgftuplet::kSize>;

// The entries of one layer of one staff in one measure, in time order.
struct LayerContent {
    std::vector<EntryRecord> entries;
    std::vector<TupletElement> tuplets;
};

struct FrameKey {
    int16_t staff = 0;
    int16_t measure = 0;
    int16_t layer = 0;
    auto operator<=>(const FrameKey&) const = default;
};

class LayerTable {
    // Where a row cell points: 0 for no layer, else the content's place + 1.
    using Cell = uint32_t;
    using Slot = std::optional<std::pair<const FrameKey, LayerContent>>;

public:
    using key_type = FrameKey;
    using mapped_type = LayerContent;
    using value_type = std::pair<const FrameKey, LayerContent>;
    using size_type = std::size_t;

    template <bool Const>
    class Iterator {
        using Table = std::conditional_t<Const, const LayerTable, LayerTable>;

    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = LayerTable::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;

        Iterator() = default;
        // An iterator converts to a const one.
        template <bool WasConst, class = std::enable_if_t<Const && !WasConst>>
        Iterator(const Iterator<WasConst>& other) : table(other.table), staff(other.staff), cell(other.cell) {}

        reference operator*() const { return *table->contents[table->rows[staff][cell] - 1]; }
        pointer operator->() const { return &**this; }
        Iterator& operator++() {
            ++cell;
            SkipEmpty();
            return *this;
        }
        Iterator operator++(int) {
            Iterator was = *this;
            ++*this;
            return was;
        }
        bool operator==(const Iterator& other) const { return staff == other.staff && cell == other.cell; }

    private:
        friend class LayerTable;
        template <bool>
        friend class Iterator;
        Iterator(Table* t, std::size_t s, std::size_t c) : table(t), staff(s), cell(c) { SkipEmpty(); }
        // Moves on to the next cell holding a layer, or to the end (one past the last row).
        void SkipEmpty() {
            while (staff < table->rows.size()) {
                const std::vector<Cell>& row = table->rows[staff];
                while (cell < row.size() && row[cell] == 0) ++cell;
                if (cell < row.size()) return;
                ++staff;
                cell = 0;
            }
        }

        Table* table = nullptr;
        std::size_t staff = 0;
        std::size_t cell = 0;
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    LayerTable() = default;
    LayerTable(const LayerTable&) = default;
    LayerTable(LayerTable&&) noexcept = default;
    LayerTable& operator=(const LayerTable& other);
    LayerTable& operator=(LayerTable&&) noexcept = default;

    iterator begin() { return iterator(this, 0, 0); }
    iterator end() { return iterator(this, rows.size(), 0); }
    const_iterator begin() const { return const_iterator(this, 0, 0); }
    const_iterator end() const { return const_iterator(this, rows.size(), 0); }

    bool empty() const { return live == 0; }
    size_type size() const { return live; }

    iterator find(const FrameKey& key) {
        const Cell* c = CellOf(key);
        return c != nullptr && *c != 0 ? iterator(this, static_cast<std::size_t>(key.staff), CellIndex(key)) : end();
    }
    const_iterator find(const FrameKey& key) const { return const_cast<LayerTable*>(this)->find(key); }
    bool contains(const FrameKey& key) const {
        const Cell* c = CellOf(key);
        return c != nullptr && *c != 0;
    }
    size_type count(const FrameKey& key) const { return contains(key) ? 1 : 0; }

    // The layer's content; std::out_of_range when the table has no such layer.
    LayerContent& at(const FrameKey& key);
    const LayerContent& at(const FrameKey& key) const { return const_cast<LayerTable*>(this)->at(key); }
    // The layer's content, inserted empty when absent; std::out_of_range for
    // a key with a negative part.
    LayerContent& operator[](const FrameKey& key);

    // Removes the layer; the number removed (0 or 1).
    size_type erase(const FrameKey& key);
    void clear();

    // The first layer at or after `key` in (staff, measure, layer) order, and the first after it.
    iterator lower_bound(const FrameKey& key) { return Seek(key, false); }
    iterator upper_bound(const FrameKey& key) { return Seek(key, true); }
    const_iterator lower_bound(const FrameKey& key) const { return const_cast<LayerTable*>(this)->lower_bound(key); }
    const_iterator upper_bound(const FrameKey& key) const { return const_cast<LayerTable*>(this)->upper_bound(key); }

private:
    std::size_t CellIndex(const FrameKey& key) const {
        return static_cast<std::size_t>(key.measure) * layerExtent + static_cast<std::size_t>(key.layer);
    }
    // The key's cell, or null when it lies outside every row.
    const Cell* CellOf(const FrameKey& key) const {
        if (key.staff < 0 || key.measure < 0 || key.layer < 0 || static_cast<std::size_t>(key.layer) >= layerExtent ||
            static_cast<std::size_t>(key.staff) >= rows.size())
            return nullptr;
        const std::vector<Cell>& row = rows[static_cast<std::size_t>(key.staff)];
        const std::size_t index = CellIndex(key);
        return index < row.size() ? &row[index] : nullptr;
    }
    iterator Seek(const FrameKey& key, bool after);
    // Lays every row out again for layer indices up to `layers` - 1.
    void WidenLayers(std::size_t layers);

    std::vector<std::vector<Cell>> rows;  // rows[staff][measure * layerExtent + layer]
    std::vector<Slot> contents;           // in order of insertion; erased ones empty until reused
    std::vector<Cell> freed;              // places of erased contents
    std::size_t layerExtent = 0;
    std::size_t live = 0;
};

}  // namespace tessaro
