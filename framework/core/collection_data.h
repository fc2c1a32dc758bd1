// Collections that load their elements from the host through one template
// record object: each record is loaded into the template and a clone of it
// is added.
//
// Ownership: the collection owns its elements; the template is scratch
// storage of one load and is destroyed when the load ends.
#pragma once

#include <cstdint>

#include "framework/core/base_data.h"
#include "framework/core/collection.h"

namespace tc {

class __TCCollectionData : public __TCCollection {
public:
    const char* ClassName() const override { return "__TCCollectionData"; }
    // A new empty element object built with `version`.
    virtual __TCBaseData* CreateElement(uint32_t version) = 0;
    // Replaces the elements with every record of the element's kind, from
    // its first record on; callers read the count.
    virtual void LoadAll(uint32_t version);

    // Written into the template's customTag before every load (0 = the
    // element class's own tag).
    uint32_t elementTag = 0;

protected:
    // Appends a clone of the loaded template.
    void _AddCloneOf(__TCBaseData* loaded);
};

class __TCCollectionInciOther : public __TCCollectionData {
public:
    const char* ClassName() const override { return "__TCCollectionInciOther"; }
    // Replaces the elements with the incidents of one item, taken as a
    // gap-free run from incident 0.
    virtual void LoadAllForItem(uint16_t item, uint32_t version);
};

}  // namespace tc
