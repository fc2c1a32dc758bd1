// Owning, growable arrays of framework objects, and the caller's callback
// object that iteration, search and sort hand each element to.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: a collection owns the objects it holds and deletes them when it
// is destroyed; DeleteItemAt hands the removed object back to the caller.
#pragma once

#include <cstdint>

#include "framework/core/base.h"

namespace tc {

// Supplied by the caller; the framework never creates one. Collections call
// Iterate, IterateIndex, IsMatch and Compare; browsers also call the four
// walk notifications. Every callback has a neutral default so a handler
// overrides only what it needs.
class TCIteratorHandler {
public:
    virtual ~TCIteratorHandler() = default;

    // true = go on, false = stop.
    virtual bool Iterate(__TCBase* /*element*/) { return true; }
    // As Iterate, with the element's position.
    virtual bool IterateIndex(__TCBase* /*element*/, int /*index*/) { return true; }
    // true = this is the element sought.
    virtual bool IsMatch(__TCBase* /*element*/) { return false; }
    // Greater than 0 = a belongs after b.
    virtual int Compare(__TCBase* /*a*/, __TCBase* /*b*/) { return 0; }

    // Browser walks: asked first (false = do nothing at all).
    virtual bool PreBrowse() { return true; }
    // Asked once the first record is loaded (false = skip the loop).
    virtual bool PreLoop() { return true; }
    // The walk ended without handing an object out.
    virtual void PostBrowse() {}
    // The loop ended after PreLoop returned true.
    virtual void PostLoop() {}

    // Read by the note entry browser: save each cell after its entries were handed out.
    bool saveEdits = false;
};

// What collections and browsers share: whole-walk iteration and search.
class __TCIteratorBase : public __TCBase {
public:
    const char* ClassName() const override { return "__TCIteratorBase"; }
    // Number of Iterate calls that returned true.
    virtual int ForEach(TCIteratorHandler* handler) = 0;
    // The first element the handler's IsMatch accepts, or null.
    virtual __TCBase* FindFirst(TCIteratorHandler* handler) = 0;
};

class __TCCollection : public __TCIteratorBase {
public:
    __TCCollection() = default;
    __TCCollection(const __TCCollection&) = delete;
    __TCCollection& operator=(const __TCCollection&) = delete;

    const char* ClassName() const override { return "__TCCollection"; }
    int ForEach(TCIteratorHandler* handler) override;
    __TCBase* FindFirst(TCIteratorHandler* handler) override;
    // Deletes every element, then releases the pointer array.
    ~__TCCollection() override;
    // Number of IterateIndex calls that returned true.
    virtual int ForEachIndex(TCIteratorHandler* handler);

    // Appends; returns the new count.
    int Add(__TCBase* element) {
        MakePendingElements();
        if (count >= capacity) _RequireElement(1);
        items[count] = element;
        ++changeCount;
        return ++count;
    }
    // Inserts before position index; an index at or past the end appends.
    // Returns the new count, or -1 for a negative index (the element is not
    // taken: it stays the caller's).
    int InsertItemAt(__TCBase* element, int index);
    // Null when index is out of range. Inline: every walk over entries and
    // notes goes through it.
    __TCBase* GetItemAt(int index) const {
        MakePendingElements();
        return index >= 0 && index < count ? items[index] : nullptr;
    }
    // First position holding that very pointer, else -1.
    int GetIndexOf(const __TCBase* element) const;
    bool ElementExists(const __TCBase* element) const;
    // Removes the pointer at index without destroying the object (the caller
    // now owns it); false when index is out of range.
    bool DeleteItemAt(int index);
    // As ForEach, from position start.
    int ToEndFrom(int start, TCIteratorHandler* handler);
    // In-place exchange sort by the handler's Compare (not stable).
    void Sort(TCIteratorHandler* handler);

    int32_t GetCount() const {
        MakePendingElements();
        return count;
    }
    int32_t GetCapacity() const {
        MakePendingElements();
        return capacity;
    }
    // Moves on with every addition, insertion, removal, exchange and emptying
    // made through the operations above: an owner that keeps answers derived
    // from the elements compares it to learn whether they still hold.
    uint32_t _GetChangeCount() const {
        MakePendingElements();
        return changeCount;
    }

    // Makes room for `more` further elements: capacity grows to the next
    // multiple of ten strictly above the count needed (a collection with
    // storage of its own starts with that storage's size).
    void _RequireElement(int more);
    // Deletes every element and nulls its slot; the count stays as it was
    // (callers that reload set it to 0 themselves).
    void _FreeElements();

    // A collection whose elements are made on first use (see
    // elementsPending) has its count right before then, its items only after.
    int32_t count = 0;
    int32_t capacity = 0;
    __TCBase** items = nullptr;

protected:
    // A collection that makes its elements only when they are first asked
    // for (a note entry's notes, which most passes over a layer never touch)
    // sets its count, raises this and overrides _MakePendingElements. Every
    // operation on the elements, also a const one, makes them first, as a
    // cache fills: such a collection is never itself a const object.
    bool elementsPending = false;
    // Clears elementsPending and puts the count elements in the items.
    virtual void _MakePendingElements() { elementsPending = false; }
    // Deletes the elements made and empties the collection, leaving nothing
    // pending, without making pending elements first. Inline: an entry
    // bound to record after record empties its notes at every step.
    void _DiscardElements() {
        ++changeCount;
        for (int32_t i = 0; i < count && !elementsPending; ++i) {
            delete items[i];
            items[i] = nullptr;
        }
        elementsPending = false;
        count = 0;
    }

    // Gives a collection without an array yet its first `size` element
    // pointers in `storage`, an array the derived object keeps alive as long
    // as the collection (a note entry takes one for its notes when it first
    // makes them): nothing is allocated until it needs more.
    void _UseOwnStorage(__TCBase** storage, int32_t size) {
        items = ownStorage = storage;
        capacity = size;
    }

private:
    void MakePendingElements() const {
        if (elementsPending) const_cast<__TCCollection*>(this)->_MakePendingElements();
    }

    uint32_t changeCount = 0;
    __TCBase** ownStorage = nullptr;
};

}  // namespace tc
