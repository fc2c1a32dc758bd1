/*
 * Implements the record core shared by every record family. A family's Load fills the item,
 * incident or global-index fields of recordID, and LoadDataBlock then asks the host, through
 * TX_LoadQData, to fill the data block for the record those fields select. Save writes the same
 * bytes back to that record, and LoadNext moves recordID on to the following record. CreateClone
 * copies version, recordID and customTag, then lets CloneMemoryFrom choose between a heap block
 * and the object's own storage. heapSize above zero marks dataBlock as heap-owned, and only such a
 * block is ever deleted here.
 */
#include "framework/core/base_data.h"

#include <algorithm>
#include <cstring>

#include "host/host_calls.h"

namespace tc {

__TCBaseData::__TCBaseData(uint32_t version) : version(version) {}

void __TCBaseData::CloneMemoryFrom(__TCBaseData* source) {
    // An empty or unloaded source leaves this object untouched, its current block included.
    if (source == nullptr || source->loadedSize <= 0 || source->dataBlock == nullptr) return;
    const int32_t size = source->loadedSize;
    auto* block = new unsigned char[static_cast<std::size_t>(size)];
    std::memcpy(block, source->dataBlock, static_cast<std::size_t>(size));
    // A block this object held before would otherwise be lost.
    Deallocate();
    dataBlock = block;
    heapSize = size;
    loadedSize = size;
}

void __TCBaseData::_CloneFixed(unsigned char* own, int32_t size, const unsigned char* sourceStorage,
                               const __TCBaseData* source) {
    const auto n = static_cast<std::size_t>(size);
    if (sourceStorage != nullptr) {
        std::memmove(own, sourceStorage, n);
    } else {
        std::memset(own, 0, n);
        // For a source of another class, at most `size` of its loaded bytes are copied; e.g. size
        // 40 with 24 bytes loaded copies 24 and leaves the last 16 zero.
        if (source != nullptr && source->dataBlock != nullptr && source->loadedSize > 0)
            std::memcpy(own, source->dataBlock, std::min(n, static_cast<std::size_t>(source->loadedSize)));
    }
    dataBlock = own;
    loadedSize = size;
}

int32_t __TCBaseData::_HostRecordSize() {
    int32_t size = 0;
    // A null buffer asks only for the size; a refused call answers 0 rather than whatever `size`
    // holds.
    if (TX_LoadQData(Tag(), recordID, nullptr, &size, FRAMEWORK_VERSION) == 0) return 0;
    return size;
}

void* __TCBaseData::_AllocateHeapBlock() {
    // Any earlier heap block is released first so repeated allocation does not leak; the new block
    // is zero-filled by the value-initialising new.
    _FreeHeapBlock();
    const int32_t size = DataSize();
    if (size <= 0) return nullptr;
    dataBlock = new unsigned char[static_cast<std::size_t>(size)]();
    heapSize = size;
    return dataBlock;
}

void __TCBaseData::_FreeHeapBlock() {
    // A dataBlock that points into the object's own storage is never deleted; the pointer is not
    // cleared here, so callers reassign it.
    if (heapSize > 0) delete[] dataBlock;
    heapSize = 0;
}

void __TCBaseData::CloneFrom(__TCBaseData* source) {
    version = source->version;
    std::memcpy(recordID, source->recordID, sizeof recordID);
    customTag = source->customTag;
    CloneMemoryFrom(source);
}

__TCBaseData* __TCBaseData::CreateClone() {
    __TCBaseData* clone = CreateObject(version);
    if (clone != nullptr) clone->CloneFrom(this);
    return clone;
}

void __TCBaseData::ClearData() {
    Deallocate();
    dataBlock = nullptr;
    loadedSize = 0;
}

bool __TCBaseData::DeleteData() { return TX_DeleteQData(Tag(), recordID, version) != 0; }

bool __TCBaseData::LoadDataBlock() {
    // A dynamic-size record drops its old block so that Allocate can size a new one for the record
    // now selected.
    if (dataBlock != nullptr && IsDynamicSize()) ClearData();
    if (dataBlock == nullptr) dataBlock = static_cast<unsigned char*>(Allocate());
    if (dataBlock == nullptr) {  // a dynamic record the host does not have
        loadedSize = 0;
        return false;
    }
    int32_t size = DataSize();
    // The host is never told of more room than a heap block has.
    if (heapSize > 0) size = std::min(size, heapSize);
    // `size` goes in as the room available and comes back as the bytes the host wrote; e.g.
    // DataSize 200 with a 120-byte heap block offers the host 120.
    if (TX_LoadQData(Tag(), recordID, dataBlock, &size, version) == 0) {
        loadedSize = 0;
        return false;
    }
    loadedSize = size;
    return true;
}

bool __TCBaseData::Save() {
    if (loadedSize <= 0) return false;
    int32_t size = DataSize();
    if (heapSize > 0) size = std::min(size, heapSize);
    return TX_SaveQData(Tag(), recordID, dataBlock, size, version) != 0;
}

bool __TCBaseData::LoadNext() {
    // Only recordID is advanced here, with no buffer; the bytes come from the LoadDataBlock that
    // follows.
    if (TX_NextQData(Tag(), recordID, nullptr, 0, version) == 0) return false;
    return LoadDataBlock();
}

bool __TCNoInciOther::Load(uint16_t item) {
    // The incident is forced to 0 so that an incident left in recordID by an earlier use cannot
    // select some other record.
    recordid::itemUnsigned.set(recordID, item);
    recordid::incident.set(recordID, 0);
    return LoadDataBlock();
}

bool __TCNoInciOther::SaveAs(uint16_t item) {
    recordid::itemUnsigned.set(recordID, item);
    recordid::incident.set(recordID, 0);
    return Save();
}

bool __TCNoInciOther::SaveNew() {
    if (loadedSize <= 0) return false;
    // The incident keeps whatever recordID already held, and unlike Save the size passed is not
    // capped by the heap block.
    recordid::itemUnsigned.set(recordID, 0xFFFF);
    return TX_CreateQData(Tag(), recordID, dataBlock, DataSize(), version) != 0;
}

uint16_t __TCNoInciOther::GetItemNo() { return recordid::itemUnsigned.get(recordID); }

bool __TCInciOther::Load(uint16_t item, int16_t inci) {
    recordid::itemUnsigned.set(recordID, item);
    recordid::incident.set(recordID, inci);
    return LoadDataBlock();
}

bool __TCInci::Load(uint16_t item, int16_t inci) {
    recordid::itemUnsigned.set(recordID, item);
    recordid::incident.set(recordID, inci);
    return LoadDataBlock();
}

bool __TCGlobals::Load(int16_t index) {
    recordid::globalIndex.set(recordID, index);
    return LoadDataBlock();
}

}  // namespace tc
