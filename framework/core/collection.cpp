/*
 * A collection holds __TCBase pointers in `items`, which starts as ownStorage and moves to a heap
 * array once it must grow. Every access first calls MakePendingElements. The insert, delete, free
 * and sort steps shown here bump changeCount. The walks skip null slots and re-read count after
 * each element, so elements appended meanwhile are reached.
 */
#include "framework/core/collection.h"

namespace tc {

__TCCollection::~__TCCollection() {
    _DiscardElements();
    // Only a heap array is deleted; ownStorage belongs to the object.
    if (items != ownStorage) delete[] items;
    items = nullptr;
}

void __TCCollection::_RequireElement(int more) {
    MakePendingElements();
    if (more <= 0) return;
    const int32_t needed = count + more;
    if (capacity >= needed) return;
    // Capacity rounds up to the next multiple of ten above `needed`: 23 gives 30, and 30 gives 40.
    const int32_t newCapacity = ((needed + 10) / 10) * 10;
    auto** grown = new __TCBase*[static_cast<std::size_t>(newCapacity)];
    for (int32_t i = 0; i < newCapacity; ++i) grown[i] = i < count ? items[i] : nullptr;
    if (items != ownStorage) delete[] items;
    items = grown;
    capacity = newCapacity;
}

// The elements are deleted but count stays the same, so the nulled slots remain and later walks
// skip them.
void __TCCollection::_FreeElements() {
    MakePendingElements();
    ++changeCount;
    for (int32_t i = 0; i < count; ++i) {
        delete items[i];
        items[i] = nullptr;
    }
}

int __TCCollection::InsertItemAt(__TCBase* element, int index) {
    // A position before the first has no slot to go to.
    if (index < 0) return -1;
    MakePendingElements();
    // An index at or past the end appends through Add.
    if (index >= count) return Add(element);
    _RequireElement(1);
    // Shifts the tail one place right from the end; the return value is the new count, not the
    // index.
    for (int32_t i = count; i > index; --i) items[i] = items[i - 1];
    items[index] = element;
    ++changeCount;
    return ++count;
}

int __TCCollection::GetIndexOf(const __TCBase* element) const {
    MakePendingElements();
    for (int32_t i = 0; i < count; ++i)
        if (items[i] == element) return i;
    return -1;
}

bool __TCCollection::ElementExists(const __TCBase* element) const { return GetIndexOf(element) >= 0; }

bool __TCCollection::DeleteItemAt(int index) {
    MakePendingElements();
    if (index < 0 || index >= count) return false;
    // The removed element is not deleted; only its pointer leaves the array.
    for (int32_t i = index; i + 1 < count; ++i) items[i] = items[i + 1];
    --count;
    ++changeCount;
    return true;
}

// The count is re-read after every call that asked to go on, so elements the
// handler appends are visited too.
int __TCCollection::ToEndFrom(int start, TCIteratorHandler* handler) {
    MakePendingElements();
    int done = 0;
    int32_t n = count;
    for (int i = start; i < n; ++i) {
        __TCBase* element = GetItemAt(i);
        if (element == nullptr) continue;
        if (!handler->Iterate(element)) break;
        ++done;
        n = count;
    }
    return done;
}

int __TCCollection::ForEach(TCIteratorHandler* handler) { return ToEndFrom(0, handler); }

int __TCCollection::ForEachIndex(TCIteratorHandler* handler) {
    MakePendingElements();
    int done = 0;
    int32_t n = count;
    for (int i = 0; i < n; ++i) {
        __TCBase* element = GetItemAt(i);
        if (element == nullptr) continue;
        if (!handler->IterateIndex(element, i)) break;
        ++done;
        n = count;
    }
    return done;
}

__TCBase* __TCCollection::FindFirst(TCIteratorHandler* handler) {
    MakePendingElements();
    int32_t n = count;
    for (int i = 0; i < n; ++i) {
        __TCBase* element = GetItemAt(i);
        if (element == nullptr) continue;
        // The match stays owned by the collection.
        if (handler->IsMatch(element)) return element;
        n = count;
    }
    return nullptr;
}

void __TCCollection::Sort(TCIteratorHandler* handler) {
    MakePendingElements();
    int32_t n = count;
    for (int i = 0; i < n - 1; ++i) {
        for (int j = i + 1; j < n; ++j) {
            __TCBase* a = GetItemAt(i);
            __TCBase* b = GetItemAt(j);
            if (a == nullptr || b == nullptr) continue;
            // An exchange sort: after pass i, slot i holds an element that Compare ranks no higher
            // than any later one; e.g. 3,1,2 becomes 1,3,2 and then 1,2,3. Pairs involving a null
            // slot are left as they are.
            if (handler->Compare(a, b) > 0) {
                items[i] = b;
                items[j] = a;
                ++changeCount;
            }
            n = count;
        }
    }
}

}  // namespace tc
