// The substitute host's document model: what one open score holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_records.h"
#include "tessaro/model/layer_table.h"
#include "tessaro/model/record_store.h"

namespace tessaro {

// One staff ("instrument" to the host): identified by its staff number.
struct Staff {
    int16_t number = 0;
    std::string name;
};

struct Measure {
    int32_t duration = 4096;  // in host duration units; a quarter is 1024
};

struct Part {
    int16_t id = 0;
    std::string name;
    std::vector<int16_t> staves;  // staff numbers shown in the part
};

// A position in the score as the host's region record holds it.
struct Position {
    uint16_t list = 0;
    int16_t slot = 0;
    int16_t measure = 0;
    int32_t pos = 0;
};

struct Region {
    Position start;
    Position end;
    tc::QREGION ToRecord() const;
    static Region FromRecord(const tc::QREGION& record);
};

class Document {
public:
    int16_t number = 0;
    std::string path;
    std::vector<Staff> staves;           // in staff number order of creation
    std::vector<int16_t> slots;          // slot i+1 holds staff slots[i]
    std::vector<Measure> measures;       // measure i+1 is measures[i]
    std::vector<Part> parts;             // part 0 is the score itself
    Region selection;
    LayerTable layers;                        // absent key: an empty layer
    uint32_t nextEntryNumber = 1;             // entry numbers are unique per document
    RecordStore records;                      // the document's records by tag and identifier
    bool layoutFromSystems = false;           // TX_UpdateLayout reassigns systems to pages

    int16_t SlotToStaff(int16_t slot) const;   // 0 when there is no such slot
    int16_t StaffToSlot(int16_t staff) const;  // 0 when the staff has no slot
    const Staff* FindStaff(int16_t staff) const;
    const Measure* FindMeasure(int16_t measure) const;
    // The whole document: every slot, every measure, end to end.
    Region WholeRegion() const;

    // Adds a staff with the next free staff number, in the next slot.
    Staff& AddStaff(const std::string& name);
    void AddMeasures(int count, int32_t duration);
    // A selection on slots [firstSlot, lastSlot] and measures [firstMeasure, lastMeasure], whole measures.
    void Select(int16_t firstSlot, int16_t lastSlot, int16_t firstMeasure, int16_t lastMeasure);
};

}  // namespace tessaro
