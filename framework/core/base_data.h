// Objects that mirror one record of the host's document: the record bytes,
// tag, size, layout version and identifier block, and the record families
// that fix how the identifier block is filled.
//
// Calling context: host user-interface thread; nothing is locked.
// Ownership: each object owns its record bytes (inside the object for
// fixed-size records, on the heap for dynamic-size ones). CreateObject and
// CreateClone return objects the caller owns.
#pragma once

#include <cstdint>

#include "framework/core/base.h"
#include "host/host_records.h"
#include "host/host_service.h"

namespace tc {

class __TCBaseData : public __TCBase {
public:
    explicit __TCBaseData(uint32_t version);
    __TCBaseData(const __TCBaseData&) = delete;
    __TCBaseData& operator=(const __TCBaseData&) = delete;

    const char* ClassName() const override { return "__TCBaseData"; }
    // The host record tag.
    virtual uint32_t Tag() = 0;
    // Number of record bytes loaded and saved.
    virtual int32_t DataSize() = 0;
    // The storage the record is loaded into.
    virtual void* Allocate() = 0;
    // Releases a heap data block.
    virtual void Deallocate() {}
    // Whether the record's size is asked of the host each time.
    virtual bool IsDynamicSize() { return false; }
    // A new, empty object of the same class.
    virtual __TCBaseData* CreateObject(uint32_t version) = 0;
    // Copies the source's loaded bytes into a heap block of their size (the
    // dynamic-size rule; fixed-size classes copy into their own storage).
    virtual void CloneMemoryFrom(__TCBaseData* source);
    ~__TCBaseData() override = default;
    // Writes the data block back to the record selected by recordID; refused
    // while nothing is loaded.
    virtual bool Save();
    virtual bool LoadFirst() = 0;
    // Moves recordID to the next record of the tag and loads it; on failure
    // the previous record's bytes stay.
    virtual bool LoadNext();

    // Copies version, recordID and customTag, then the record bytes.
    void CloneFrom(__TCBaseData* source);
    // A copy built with CreateObject, or null for classes that cannot be cloned.
    __TCBaseData* CreateClone();
    // Back to the constructed state: no data block, nothing loaded.
    void ClearData();
    bool DeleteData();
    // Loads the record selected by recordID.
    bool LoadDataBlock();

    // Tag replacing the class's own where the class honours it; 0 = none.
    uint32_t customTag = 0;
    unsigned char* dataBlock = nullptr;
    int32_t loadedSize = 0;
    // Layout version handed with every record call made for this object.
    uint32_t version = 0;
    unsigned char recordID[recordid::kSize] = {};

protected:
    // Fixed-size rule of CloneMemoryFrom: `size` bytes from the source's own
    // storage (or, for a source of another class, from its loaded bytes, the
    // rest zeroed) into `own`, which becomes the data block.
    void _CloneFixed(unsigned char* own, int32_t size, const unsigned char* sourceStorage, const __TCBaseData* source);
    // Dynamic-size records: the size the host reports for recordID (0 when it
    // has no such record), a heap block of that size, and its release.
    int32_t _HostRecordSize();
    void* _AllocateHeapBlock();
    void _FreeHeapBlock();
    // Bytes in the heap data block; 0 when the data block is not on the heap.
    int32_t _HeapBlockSize() const { return heapSize; }
    // Replaces the heap data block by a copy of `size` bytes (a text set by
    // the caller); loadedSize stays as it was.
    void _ReplaceHeapBlock(const unsigned char* bytes, int32_t size) {
        _FreeHeapBlock();
        dataBlock = nullptr;
        if (bytes == nullptr || size <= 0) return;
        dataBlock = new unsigned char[static_cast<std::size_t>(size)];
        for (int32_t i = 0; i < size; ++i) dataBlock[i] = bytes[i];
        heapSize = size;
    }

private:
    // Bytes in a heap data block (dynamic-size records and their clones).
    int32_t heapSize = 0;
};

// Records addressed by item number (and incident) alone.
class __TCOther : public __TCBaseData {
public:
    using __TCBaseData::__TCBaseData;
    const char* ClassName() const override { return "__TCOther"; }
};

// One record per item number; item numbers start at 1.
class __TCNoInciOther : public __TCOther {
public:
    using __TCOther::__TCOther;
    const char* ClassName() const override { return "__TCNoInciOther"; }
    bool LoadFirst() override { return Load(1); }

    virtual bool Load(uint16_t item);
    virtual bool SaveAs(uint16_t item);
    // Creates a new record from the loaded bytes; the host assigns its item number.
    virtual bool SaveNew();
    virtual uint16_t GetItemNo();
};

// Several records per item number, told apart by incidents counted from 0.
class __TCInciOther : public __TCOther {
public:
    using __TCOther::__TCOther;
    // All incidents of one item are loaded as a run; there is no first record.
    bool LoadFirst() override { return false; }
    virtual bool Load(uint16_t item, int16_t inci);
};

class __TCInci : public __TCBaseData {
public:
    using __TCBaseData::__TCBaseData;
    const char* ClassName() const override { return "__TCInci"; }
    bool Load(uint16_t item, int16_t inci);
};

// Document-wide records addressed by an index from 0.
class __TCGlobals : public __TCBaseData {
public:
    using __TCBaseData::__TCBaseData;
    const char* ClassName() const override { return "__TCGlobals"; }
    bool LoadFirst() override { return Load(0); }
    bool Load(int16_t index);
};

}  // namespace tc
