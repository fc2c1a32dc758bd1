/*
 * Record browsers drive a walk with one scratch object: a declined PreBrowse cancels the walk,
 * then LoadFirst and LoadNext step the object through the records while PreLoop and PostLoop
 * bracket the loop and PostBrowse closes it. A unique_ptr frees the scratch object on every
 * return, except where FindFirst or LoadAnElement release it to the caller. ToEndFrom and GetCount
 * load by item number and make no walk notifications.
 */
#include "framework/core/browser.h"

#include <memory>

#include "host/host_calls.h"

namespace tc {

// ---------------------------------------------------------------- record browsers

int __TCBrowserBaseData::ForEach(TCIteratorHandler* handler) {
    // A declined PreBrowse returns before any object exists and without calling PostBrowse.
    if (!handler->PreBrowse()) return 0;
    std::unique_ptr<__TCBaseData> object(CreateAnObject());
    int count = 0;
    // With no first record, or a declined PreLoop, PostLoop is skipped but PostBrowse still runs.
    if (object != nullptr && object->LoadFirst() && handler->PreLoop()) {
        while (handler->Iterate(object.get())) {
            ++count;
            if (!object->LoadNext()) break;
        }
        handler->PostLoop();
    }
    handler->PostBrowse();
    return count;
}

__TCBase* __TCBrowserBaseData::FindFirst(TCIteratorHandler* handler) {
    if (!handler->PreBrowse()) return nullptr;
    std::unique_ptr<__TCBaseData> object(CreateAnObject());
    if (object != nullptr && object->LoadFirst() && handler->PreLoop()) {
        do {
            if (handler->IsMatch(object.get())) {
                // A match returns without calling PostBrowse.
                handler->PostLoop();
                return object.release();
            }
        } while (object->LoadNext());
    }
    handler->PostBrowse();
    return nullptr;
}

__TCNoInciOther* __TCBrowserNoInciOther::LoadAnElement(uint16_t item) {
    std::unique_ptr<__TCNoInciOther> object(CreateAnObject());
    // A failed load deletes the object and yields null.
    if (object == nullptr || !object->Load(item)) return nullptr;
    return object.release();
}

int __TCBrowserNoInciOther::ToEndFrom(uint16_t item, TCIteratorHandler* handler) {
    std::unique_ptr<__TCNoInciOther> object(LoadAnElement(item));
    if (object == nullptr) return 0;
    int count = 0;
    do {
        if (!handler->Iterate(object.get())) break;
        ++count;
    } while (object->LoadNext());
    return count;
}

int __TCBrowserNoInciOther::GetCount() {
    std::unique_ptr<__TCNoInciOther> object(LoadAnElement(0));
    // Item numbers of these records start at 1; a host without a record for
    // item 0 is counted from its first record instead of answering none.
    if (object == nullptr) {
        object.reset(CreateAnObject());
        if (object == nullptr || !object->LoadFirst()) return 0;
    }
    // The record already loaded counts as 1; e.g. three records give 1 plus two successful
    // LoadNext calls, 3.
    int count = 1;
    while (object->LoadNext()) ++count;
    return count;
}

}  // namespace tc
