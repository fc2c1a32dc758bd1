/*
 * Writes the text number into the record ID's item field, then loads or saves under that number.
 */
#include "framework/core/strings.h"

#include "host/binding.h"

namespace tc {

bool TCRawText::Load(int16_t number) {
    recordid::item.set(recordID, number);
    return LoadDataBlock();
}

bool TCRawText::SaveAs(int16_t number) {
    recordid::item.set(recordID, number);
    return Save();
}

}  // namespace tc
