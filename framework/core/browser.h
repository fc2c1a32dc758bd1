// Browsers: walks over host records that hand each record to a caller's
// iterator handler without building a collection. A record browser loads one
// scratch object record after record. (Region browsers, which walk the cells
// of a music region, are with the music classes.)
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: a walk creates its scratch object or cells and destroys them
// before returning, except the object FindFirst or LoadAnElement hands to the
// caller, who then owns it. A browser keeps nothing between walks.
#pragma once

#include <cstdint>

#include "framework/core/base_data.h"
#include "framework/core/collection.h"

namespace tc {

class __TCBrowserBase : public __TCIteratorBase {
public:
    const char* ClassName() const override { return "__TCBrowserBase"; }
};

// Walks the records of one kind, from the first record the object loads on.
class __TCBrowserBaseData : public __TCBrowserBase {
public:
    const char* ClassName() const override { return "__TCBrowserBaseData"; }
    // Number of Iterate calls that returned true.
    int ForEach(TCIteratorHandler* handler) override;
    // The first record the handler's IsMatch accepts, owned by the caller; or null.
    __TCBase* FindFirst(TCIteratorHandler* handler) override;
    // A new, empty record object that the walk loads into.
    virtual __TCBaseData* CreateAnObject() = 0;
};

// Walks records addressed by item number alone.
class __TCBrowserNoInciOther : public __TCBrowserBaseData {
public:
    const char* ClassName() const override { return "__TCBrowserNoInciOther"; }
    __TCNoInciOther* CreateAnObject() override = 0;

    // A new object loaded with `item`, owned by the caller; null when the
    // host has no such record.
    __TCNoInciOther* LoadAnElement(uint16_t item);
    // Iterate from `item` to the last record; the number of Iterate calls
    // that returned true. The walk notifications are not used.
    int ToEndFrom(uint16_t item, TCIteratorHandler* handler);
    // The number of records the host has: from item 0 when it delivers one,
    // else from the first record (item 1 on), 1 each.
    int GetCount();
};

}  // namespace tc
