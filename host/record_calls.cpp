// The record calls: version adaptation, the load work-arounds for three
// tags, and the hand-over of preference tags to the preference emulation.
#include "host/record_calls.h"

#include <algorithm>
#include <cstring>

#include "host/host_calls.h"
#include "host/preferences.h"

namespace tc {

namespace {

constexpr uint32_t kMeasureTag = 0x534F4D53;      // "SMOS"
constexpr uint32_t kSystemTag = 0x534F5353;       // "SSOS"
constexpr uint32_t kSystemTagAlt = 0x4F025353;    // S, S, 0x02, O
constexpr uint32_t kStaffTag = 0x534F4953;        // "SIOS"
constexpr uint32_t kTextBlockTag = 0x534F5458;    // "XTOS"
constexpr uint32_t kGfholdTag = 0x53444746;       // "FGDS"
constexpr uint32_t kShapeExprTag = 0x6F74444F;    // "ODto"
constexpr uint32_t kArticDefTag = 0x4F044958;     // X, I, 0x04, O
constexpr uint32_t kZeroedTag108 = 0x4F096649;    // I, f, 0x09, O
constexpr uint32_t kDSOSTag = 0x534F5344;         // "DSOS"
constexpr uint32_t kDStoTag = 0x6F745344;         // "DSto"

constexpr int32_t kDSOSEmptySize = 66;
constexpr int32_t kDStoSize = 12;

// Raises version to `raised` only when it is at or below floorMinusOne. With 0x09FFFFFF and
// 0x0A000000, a version of 0x08000000 becomes 0x0A000000, while 0x0B000000 stays as it is.
void AtLeast(uint32_t& version, uint32_t floorMinusOne, uint32_t raised) {
    if (version <= floorMinusOne) version = raised;
}

// Caps version at ceiling, and lower versions pass unchanged.
void AtMost(uint32_t& version, uint32_t ceiling) {
    if (version > ceiling) version = ceiling;
}

// A 2004 layout asked for with an older version: the developer is told, and
// the call goes on with the 2004 version.
void Require2004(uint32_t& version, const char* warning) {
    // The alert fires on every such call, not once per module. Versions from 0x09000000 up pass
    // untouched and raise no alert.
    if (version <= 0x08FFFFFF) {
        TX_AlertMessage(0, 0, 0, warning, FRAMEWORK_VERSION);
        version = 0x09000000;
    }
}

// Calls the host's load service when it is bound. Otherwise it returns the service's absent()
// value, and buffer and size are not touched.
int16_t HostLoad(uint32_t tag, void* id, void* buffer, int32_t* size, uint32_t version) {
    if (auto fn = service::TX_LoadQData::function()) return static_cast<int16_t>(fn(tag, id, buffer, size, version));
    return service::TX_LoadQData::absent();
}

int16_t HostSave(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    if (auto fn = service::TX_SaveQData::function()) return static_cast<int16_t>(fn(tag, id, buffer, size, version));
    return service::TX_SaveQData::absent();
}

// The zeroed-buffer rule: the host may fill the buffer yet answer zero; then
// any non-zero byte counts as success. Only the bytes the caller's size
// vouches for are touched.
std::optional<int16_t> LoadIntoZeroed(std::size_t span, uint32_t tag, void* id, void* buffer, int32_t* size,
                                      uint32_t version) {
    // A null size or a non-positive *size gives 0, so nothing is zeroed or scanned. For example,
    // span 48 with *size 20 zeroes and scans only 20 bytes.
    const std::size_t callerBytes = (size != nullptr && *size > 0) ? static_cast<std::size_t>(*size) : 0;
    const std::size_t n = std::min(span, callerBytes);
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::memset(bytes, 0, n);
    // A non-zero host answer is not final here: nullopt sends TX_LoadQData down its general path,
    // which loads the record again.
    if (HostLoad(tag, id, buffer, size, version) != 0) return std::nullopt;
    // After a zero answer, success is judged from the bytes alone: 1 when any of the n pre-zeroed
    // bytes is now non-zero, else 0.
    return static_cast<int16_t>(std::any_of(bytes, bytes + n, [](unsigned char b) { return b != 0; }) ? 1 : 0);
}

}  // namespace

void HandleQuodraVersion(uint32_t tag, int32_t size, uint32_t& version) {
    // A size of 0 carries no layout, and TX_LoadQData passes 0 when its size pointer is null.
    if (size == 0) return;
    switch (tag) {
        case kMeasureTag:
            // Exact sizes force a version outright, while a larger layout only raises a lower
            // version. For example, size 26 turns 0x08000000 into 0x0A000000 but keeps 0x0B000000.
            if (size == 24) version = 0x09000000;
            else if (size == 26) AtLeast(version, 0x09FFFFFF, 0x0A000000);
            break;
        case kSystemTag:
        case kSystemTagAlt:
            if (size == 22) version = 0x05000000;
            else if (size == 24) AtLeast(version, 0x05FFFFFF, 0x06000000);
            else if (size == 28) AtLeast(version, 0x09FFFFFF, 0x0A000000);
            break;
        case kStaffTag:
            if (size == 66) version = 0x05000000;
            else if (size == 102) version = 0x08000000;
            break;
        case kTextBlockTag:
            // The 48-byte layout caps the version at 0x08000000, while the 26-byte 2004 layout
            // demands at least 0x09000000.
            if (size == 48) AtMost(version, 0x08000000);
            else if (size == 26)
                Require2004(version, "Warning to plug-in developer: QDTTextBlock2004 used with wrong version parameter");
            break;
        case kGfholdTag:
            if (size == 12) AtMost(version, 0x08000000);
            else if (size == 10)
                Require2004(version, "Warning to plug-in developer: QDTGfhold2004 used with wrong version parameter");
            break;
        case kShapeExprTag:
            if (size == 12) AtMost(version, 0x08000000);
            else if (size == 34)
                Require2004(version,
                            "Warning to plug-in developer: QDTShapeExpression2004 used with wrong version parameter");
            break;
        default:
            break;
    }
}

int16_t TX_LoadQData(uint32_t tag, void* id, void* buffer, int32_t* size, uint32_t version) {
    // Adapting a copy keeps the caller's version intact, and only the host calls receive the
    // adapted v.
    uint32_t v = version;
    HandleQuodraVersion(tag, size != nullptr ? *size : 0, v);

    // Both zeroed-buffer tags need a buffer, so size-only queries with a null buffer go straight
    // to the general path.
    if (tag == kArticDefTag && buffer != nullptr) {
        if (auto derived = LoadIntoZeroed(48, tag, id, buffer, size, v)) return *derived;
    } else if (tag == kZeroedTag108 && buffer != nullptr) {
        if (auto derived = LoadIntoZeroed(108, tag, id, buffer, size, v)) return *derived;
    } else if (tag == kDSOSTag) {
        // A non-zero answer here falls through to the general path below, which asks the host a
        // second time.
        if (HostLoad(tag, id, buffer, size, v) == 0) {
            // No such record: it stands as an empty one of 66 bytes when the
            // incident-0 "DSto" record of the same item exists.
            unsigned char probeId[recordid::kSize];
            // The probe uses a copy of the identifier block with its incident set to 0, so the
            // caller's id is not modified.
            std::memcpy(probeId, id, sizeof probeId);
            recordid::incident.set(probeId, 0);
            unsigned char probe[kDStoSize] = {};
            int32_t probeSize = kDStoSize;
            // The probe goes through TX_LoadQData itself with the framework's version, so the
            // emulation can answer it too. When no DSto record exists, the answer stays 0.
            if (TX_LoadQData(kDStoTag, probeId, probe, &probeSize, FRAMEWORK_VERSION) == 0) return 0;
            // A size-only query reports 66 bytes. With a buffer, at most min(*size, 66) bytes are
            // zeroed and *size is left as passed.
            if (buffer == nullptr) {
                if (size != nullptr) *size = kDSOSEmptySize;
            } else if (size != nullptr && *size > 0) {
                std::memset(buffer, 0, static_cast<std::size_t>(std::min(*size, kDSOSEmptySize)));
            }
            return 1;
        }
    }

    // Tags the emulation claims never reach the host. All other tags get the host load with the
    // adapted version.
    if (auto emulated = EmulatePrefsLoad(tag, id, buffer, size)) return *emulated;
    return HostLoad(tag, id, buffer, size, v);
}

int16_t TX_SaveQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    uint32_t v = version;
    HandleQuodraVersion(tag, size, v);
    // Callers older than version 8 address the host's own records.
    if (version > 0x07FFFFFF) {
        if (auto emulated = EmulatePrefsSave(tag, id, buffer, size)) return *emulated;
    }
    return HostSave(tag, id, buffer, size, v);
}

int16_t TX_CreateQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    // version is a by-value parameter, so adapting it in place affects only this call.
    HandleQuodraVersion(tag, size, version);
    if (auto fn = service::TX_CreateQData::function()) return static_cast<int16_t>(fn(tag, id, buffer, size, version));
    return service::TX_CreateQData::absent();
}

// Delete carries no size, so no version adaptation is done.
int16_t TX_DeleteQData(uint32_t tag, void* id, uint32_t version) {
    if (auto fn = service::TX_DeleteQData::function()) return static_cast<int16_t>(fn(tag, id, version));
    return service::TX_DeleteQData::absent();
}

int16_t TX_PreviousQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    HandleQuodraVersion(tag, size, version);
    if (auto fn = service::TX_PreviousQData::function())
        return static_cast<int16_t>(fn(tag, id, buffer, size, version));
    return service::TX_PreviousQData::absent();
}

int16_t TX_NextQData(uint32_t tag, void* id, void* buffer, int32_t size, uint32_t version) {
    HandleQuodraVersion(tag, size, version);
    if (auto fn = service::TX_NextQData::function()) return static_cast<int16_t>(fn(tag, id, buffer, size, version));
    return service::TX_NextQData::absent();
}

}  // namespace tc
