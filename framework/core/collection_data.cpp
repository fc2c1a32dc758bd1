#include "framework/core/collection_data.h"

#include <cstdint>
#include <memory>

namespace tc {

void __TCCollectionData::_AddCloneOf(__TCBaseData* loaded) {
    // A class that cannot be cloned gives nothing to hold.
    if (__TCBaseData* clone = loaded->CreateClone()) Add(clone);
}

void __TCCollectionData::LoadAll(uint32_t version) {
    _FreeElements();
    count = 0;
    std::unique_ptr<__TCBaseData> element(CreateElement(version));
    if (!element) return;
    element->customTag = elementTag;
    if (!element->LoadFirst()) return;
    do {
        _AddCloneOf(element.get());
    } while (element->LoadNext());
}

void __TCCollectionInciOther::LoadAllForItem(uint16_t item, uint32_t version) {
    _FreeElements();
    count = 0;
    std::unique_ptr<__TCBaseData> created(CreateElement(version));
    auto* element = dynamic_cast<__TCInciOther*>(created.get());
    if (element == nullptr) return;
    element->customTag = elementTag;
    // Incidents are 16-bit: the run ends at the highest one at the latest.
    for (int32_t inci = 0; inci <= INT16_MAX; ++inci) {
        if (!element->Load(item, static_cast<int16_t>(inci))) break;
        _AddCloneOf(element);
    }
}

}  // namespace tc
