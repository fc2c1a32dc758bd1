#include "tessaro/model/frame_store.h"

#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <unordered_map>
#include <vector>

#include "tessaro/model/frame_memory.h"
#include "tessaro/model/host_state.h"

namespace tessaro {

namespace {

namespace qf = tc::qxtgf;
namespace qe = tc::qxentry;

struct FrameInfo {
    int16_t document = 0;
    // The entry array as loaded lives in the frame's own block, on pages of
    // its own while freed memory is protected; null once insertion or
    // deletion moved the array out.
    unsigned char* inlineArray = nullptr;
    std::size_t inlineSize = 0;
};

// Every load adds a frame and every free removes one: the nodes come from a
// pool of their own rather than from the general heap.
std::pmr::unordered_map<const void*, FrameInfo>& LiveFrames() {
    static std::pmr::unsynchronized_pool_resource nodes;
    static std::pmr::unordered_map<const void*, FrameInfo> frames(&nodes);
    return frames;
}

int& Faults() {
    static int faults = 0;
    return faults;
}

FrameInfo* Find(const void* frame) {
    auto it = LiveFrames().find(frame);
    if (it == LiveFrames().end()) {
        ++Faults();
        return nullptr;
    }
    return &it->second;
}

unsigned char* EntryArray(const void* frame) { return static_cast<unsigned char*>(qf::entries.get(frame)); }

int EntryCount(const void* frame) {
    const int16_t n = qf::entryCount.get(frame);
    return n > 0 ? n : 0;
}

// A new low block holding `count` records, or null for none.
unsigned char* NewArray(int count) {
    if (count <= 0) return nullptr;
    return static_cast<unsigned char*>(AllocateLow(static_cast<std::size_t>(count) * qe::kSize));
}

// Keeps the frame's tuplet elements attached to their entries when records
// move: `newIndex(old)` is the record's index after the change, or -1 when
// the record is gone, and then its elements leave the list. Elements naming
// no record of the frame are left as they are.
template <class NewIndex>
void ReattachTuplets(void* frame, int oldCount, NewIndex newIndex) {
    namespace tt = tc::tgftuplet;
    auto* list = static_cast<unsigned char*>(qf::tuplets.get(frame));
    const int n = qf::tupletCount.get(frame);
    if (list == nullptr || n <= 0) return;
    int kept = 0;
    for (int i = 0; i < n; ++i) {
        unsigned char* element = list + i * tt::kSize;
        const int16_t index = tt::entryIndex.get(element);
        if (index >= 0 && index < oldCount) {
            const int moved = newIndex(index);
            if (moved < 0) continue;
            tt::entryIndex.set(element, static_cast<int16_t>(moved));
        }
        if (kept != i) std::memcpy(list + kept * tt::kSize, element, tt::kSize);
        ++kept;
    }
    qf::tupletCount.set(frame, static_cast<int16_t>(kept));
}

void ReplaceArray(void* frame, FrameInfo& info, unsigned char* array, int count) {
    unsigned char* old = EntryArray(frame);
    if (old != nullptr && old == info.inlineArray) {
        // Part of the frame's block: closed off until the frame is freed.
        ProtectPart(old, info.inlineSize);
        info.inlineArray = nullptr;
    } else {
        ReleaseLow(old);
    }
    qf::entries.set(frame, array);
    qf::entryCount.set(frame, static_cast<int16_t>(count));
}

}  // namespace

tc::QXTGF2005a* LoadFrame(Document& doc, uint16_t staffList, int16_t slot, int16_t measure, int16_t layer) {
    const int16_t staff = doc.SlotToStaff(slot);
    if (staff == 0 || doc.FindMeasure(measure) == nullptr) return nullptr;
    if (layer < 0 || layer >= static_cast<int>(Host().shownLayers.size())) return nullptr;

    const LayerContent empty;
    auto found = doc.layers.find(FrameKey{staff, measure, layer});
    const LayerContent& content = found != doc.layers.end() ? found->second : empty;
    const int count = static_cast<int>(content.entries.size());
    const int tuplets = static_cast<int>(content.tuplets.size());

    // One block: the frame in its first granule (a page while freed memory
    // is protected, so the array can be closed off alone), the entry array
    // from the next.
    const std::size_t header = (frame::kSize + LowGranule() - 1) / LowGranule() * LowGranule();
    const std::size_t arraySize = static_cast<std::size_t>(count) * qe::kSize;
    auto* block = static_cast<unsigned char*>(AllocateLow(header + arraySize));
    void* frame = block;
    unsigned char* array = count > 0 && block != nullptr ? block + header : nullptr;
    auto* tupletList = tuplets > 0 ? static_cast<unsigned char*>(AllocateLow(tuplets * tc::tgftuplet::kSize)) : nullptr;
    if (frame == nullptr || (tuplets > 0 && tupletList == nullptr)) {
        ReleaseLow(frame);
        ReleaseLow(tupletList);
        return nullptr;
    }
    for (int i = 0; i < count; ++i) std::memcpy(array + i * qe::kSize, content.entries[i].data(), qe::kSize);
    for (int i = 0; i < tuplets; ++i)
        std::memcpy(tupletList + i * tc::tgftuplet::kSize, content.tuplets[i].data(), tc::tgftuplet::kSize);

    qf::staffList.set(frame, staffList);
    qf::slot.set(frame, slot);
    qf::measure.set(frame, measure);
    qf::layer.set(frame, layer);
    qf::entries.set(frame, array);
    qf::entryCount.set(frame, static_cast<int16_t>(count));
    qf::tuplets.set(frame, tupletList);
    qf::tupletCount.set(frame, static_cast<int16_t>(tuplets));
    LiveFrames()[frame] = FrameInfo{doc.number, array, arraySize};
    return static_cast<tc::QXTGF2005a*>(frame);
}

bool FreeFrame(tc::QXTGF2005a* frame) {
    const FrameInfo* info = Find(frame);
    if (info == nullptr) return false;
    if (EntryArray(frame) != info->inlineArray) ReleaseLow(EntryArray(frame));
    ReleaseLow(qf::tuplets.get(frame));
    LiveFrames().erase(frame);
    ReleaseLow(frame);
    return true;
}

bool SaveFrame(tc::QXTGF2005a* frame) {
    const FrameInfo* info = Find(frame);
    if (info == nullptr) return false;
    Document* doc = Host().Find(info->document);
    if (doc == nullptr) return false;
    const int16_t staff = doc->SlotToStaff(qf::slot.get(frame));
    if (staff == 0 || Host().refusedSaveStaves.count(staff) != 0) return false;

    const int count = EntryCount(frame);
    const unsigned char* array = EntryArray(frame);
    // The layer's content is rewritten in place, its storage reused.
    const FrameKey key{staff, qf::measure.get(frame), qf::layer.get(frame)};
    auto stored = doc->layers.find(key);
    if (stored == doc->layers.end()) stored = doc->layers.emplace_hint(stored, key, LayerContent{});
    std::vector<EntryRecord>& entries = stored->second.entries;
    // When the frame holds the entries the layer held, with their durations
    // (only notes changed), each keeps its place in the measure: laying them
    // out again by notated value would move every entry after a tuplet or a
    // hidden gap. Otherwise the host lays the entries out one after the other.
    bool sameRhythm = static_cast<int>(entries.size()) == count;
    for (int i = 0; i < count && sameRhythm; ++i) {
        const unsigned char* now = array + i * qe::kSize;
        const unsigned char* was = entries[static_cast<std::size_t>(i)].data();
        sameRhythm = qe::entryNumber.get(now) == qe::entryNumber.get(was) && qe::duration.get(now) == qe::duration.get(was);
    }
    entries.resize(static_cast<std::size_t>(count));
    int32_t elapsed = 0;
    for (int i = 0; i < count; ++i) {
        unsigned char* record = entries[static_cast<std::size_t>(i)].data();
        const int32_t keptElapsed = qe::elapsed.get(record);
        std::memcpy(record, array + i * qe::kSize, qe::kSize);
        if (qe::entryNumber.get(record) == 0) qe::entryNumber.set(record, doc->nextEntryNumber++);
        if (sameRhythm) {
            qe::elapsed.set(record, keptElapsed);
        } else {
            qe::elapsed.set(record, elapsed);
            elapsed += qe::duration.get(record);
        }
    }
    const int tuplets = std::max<int>(qf::tupletCount.get(frame), 0);
    const auto* tupletList = static_cast<const unsigned char*>(qf::tuplets.get(frame));
    std::vector<TupletElement>& kept = stored->second.tuplets;
    kept.resize(tupletList != nullptr ? static_cast<std::size_t>(tuplets) : 0);
    for (std::size_t i = 0; i < kept.size(); ++i)
        std::memcpy(kept[i].data(), tupletList + i * tc::tgftuplet::kSize, tc::tgftuplet::kSize);
    return true;
}

bool InsertRecords(tc::QXTGF2005a* frame, int16_t index, int16_t count) {
    FrameInfo* info = Find(frame);
    if (info == nullptr) return false;
    const int n = EntryCount(frame);
    if (index < 0 || index > n || count < 1 || n + count > 0x7FFF) return false;
    unsigned char* array = NewArray(n + count);
    if (array == nullptr) return false;
    const unsigned char* old = EntryArray(frame);
    if (index > 0) std::memcpy(array, old, index * qe::kSize);
    if (n > index) std::memcpy(array + (index + count) * qe::kSize, old + index * qe::kSize, (n - index) * qe::kSize);
    ReplaceArray(frame, *info, array, n + count);
    ReattachTuplets(frame, n, [&](int i) { return i < index ? i : i + count; });
    return true;
}

bool DeleteRecords(tc::QXTGF2005a* frame, int16_t index, int16_t count) {
    FrameInfo* info = Find(frame);
    if (info == nullptr) return false;
    const int n = EntryCount(frame);
    if (count == 0 && index >= 0 && index <= n) return true;
    if (index < 0 || count < 0 || index + count > n) return false;
    unsigned char* array = NewArray(n - count);
    if (n - count > 0 && array == nullptr) return false;
    const unsigned char* old = EntryArray(frame);
    if (index > 0) std::memcpy(array, old, index * qe::kSize);
    if (n > index + count)
        std::memcpy(array + index * qe::kSize, old + (index + count) * qe::kSize, (n - index - count) * qe::kSize);
    ReplaceArray(frame, *info, array, n - count);
    ReattachTuplets(frame, n, [&](int i) { return i < index ? i : i < index + count ? -1 : i - count; });
    return true;
}

int32_t ReduceRecords(tc::QXTGF2005a* frame) {
    FrameInfo* info = Find(frame);
    if (info == nullptr) return -1;
    const int n = EntryCount(frame);
    const unsigned char* old = EntryArray(frame);
    int kept = 0;
    for (int i = 0; i < n; ++i)
        if (qe::duration.get(old + i * qe::kSize) > 0) ++kept;
    if (kept == n) return kept;
    unsigned char* array = NewArray(kept);
    if (kept > 0 && array == nullptr) return n;
    std::vector<int> newIndex(static_cast<std::size_t>(n), -1);
    for (int i = 0, k = 0; i < n; ++i) {
        if (qe::duration.get(old + i * qe::kSize) <= 0) continue;
        std::memcpy(array + k * qe::kSize, old + i * qe::kSize, qe::kSize);
        newIndex[static_cast<std::size_t>(i)] = k++;
    }
    ReplaceArray(frame, *info, array, kept);
    ReattachTuplets(frame, n, [&](int i) { return newIndex[static_cast<std::size_t>(i)]; });
    return kept;
}

int32_t FrameDuration(tc::QXTGF2005a* frame) {
    if (Find(frame) == nullptr) return 0;
    const int n = EntryCount(frame);
    const unsigned char* array = EntryArray(frame);
    int32_t total = 0;
    for (int i = 0; i < n; ++i) total += qe::duration.get(array + i * qe::kSize);
    return total;
}

int LiveFrameCount() { return static_cast<int>(LiveFrames().size()); }

int FrameFaultCount() { return Faults(); }

void ResetFrames() {
    while (!LiveFrames().empty()) {
        void* frame = const_cast<void*>(LiveFrames().begin()->first);
        FreeFrame(static_cast<tc::QXTGF2005a*>(frame));
    }
    Faults() = 0;
}

}  // namespace tessaro
