// A fake Tessaro host for the binding tests: a few TX_ services with the call
// table's signatures that log what they receive and answer with results the
// test chose. Built several times: with soname TESSARO.EXE or TESDEMO.EXE,
// without TX_StartTessaroEdit (FAKEHOST_WITHOUT_START_EDIT), or with no TX_
// service at all (FAKEHOST_EMPTY).
//
// The log and results are file-local, so two variants loaded into one
// process each keep their own.
#include "tests/fakehost/fakehost.h"

#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "host/host_calls.h"
#include "platform/abi.h"

namespace {

struct State {
    std::vector<FakeHostCall> log;
    std::map<std::string, uint64_t> results;
};

State& state() {
    static State s;
    return s;
}

// A slot as logged: pointers by address, signed 32-bit slots by their 32 bits.
template <class T>
uint64_t slot(T v) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<uintptr_t>(v);
    else if constexpr (std::is_signed_v<T>)
        return static_cast<std::make_unsigned_t<T>>(v);
    else
        return v;
}

// Logs the call and gives the raw result chosen for `name` (0 when none).
template <class... Slots>
uint64_t record(const char* name, uint32_t version, Slots... slots) {
    FakeHostCall call{};
    std::strncpy(call.name, name, sizeof call.name - 1);
    const uint64_t raw[] = {0, slot(slots)...};
    call.slotCount = static_cast<int32_t>(sizeof...(Slots));
    for (int i = 0; i < call.slotCount; ++i) call.slots[i] = raw[i + 1];
    call.version = version;
    state().log.push_back(call);
    auto it = state().results.find(name);
    return it == state().results.end() ? 0 : it->second;
}

// The low 32 bits of a raw result, as a 32-bit return register holds them.
[[maybe_unused]] int32_t low32(uint64_t raw) { return static_cast<int32_t>(static_cast<uint32_t>(raw)); }
[[maybe_unused]] uint32_t ulow32(uint64_t raw) { return static_cast<uint32_t>(raw); }

}  // namespace

// The exported signature must be the call table's.
#define FAKEHOST_CHECK(name) \
    static_assert(std::is_same_v<decltype(&::name), ::tc::service::name::Function>, #name " differs from the call table")

extern "C" {

TX_EXPORT int FakeHostCallCount() { return static_cast<int>(state().log.size()); }

TX_EXPORT int FakeHostCallAt(int index, FakeHostCall* out) {
    if (index < 0 || static_cast<std::size_t>(index) >= state().log.size() || out == nullptr) return 0;
    *out = state().log[static_cast<std::size_t>(index)];
    return 1;
}

TX_EXPORT void FakeHostSetResult(const char* service, uint64_t raw) { state().results[service] = raw; }

TX_EXPORT const char* FakeHostVariant() { return FAKEHOST_VARIANT; }

#if !defined(FAKEHOST_EMPTY)

TX_EXPORT int32_t TX_STDCALL TX_SlotToInst(int32_t slot, uint32_t list, uint32_t version) {
    return low32(record("TX_SlotToInst", version, slot, list));
}
FAKEHOST_CHECK(TX_SlotToInst);

TX_EXPORT int32_t TX_STDCALL TX_GetMeasureDuration(int32_t staff, int32_t measure, uint32_t version) {
    return low32(record("TX_GetMeasureDuration", version, staff, measure));
}
FAKEHOST_CHECK(TX_GetMeasureDuration);

TX_EXPORT int32_t TX_STDCALL TX_GetCurrentQuodraDocument(uint32_t version) {
    return low32(record("TX_GetCurrentQuodraDocument", version));
}
FAKEHOST_CHECK(TX_GetCurrentQuodraDocument);

TX_EXPORT int32_t TX_STDCALL TX_GetMaxLayers(uint32_t version) {
    return low32(record("TX_GetMaxLayers", version));
}
FAKEHOST_CHECK(TX_GetMaxLayers);

TX_EXPORT const char* TX_STDCALL TX_GetPartName(int32_t part, uint32_t version) {
    record("TX_GetPartName", version, part);
    return kFakeHostPartName;
}
FAKEHOST_CHECK(TX_GetPartName);

TX_EXPORT uintptr_t TX_STDCALL TX_GetLumoParts(uintptr_t a, uint32_t version) {
    return static_cast<uintptr_t>(record("TX_GetLumoParts", version, a));
}
FAKEHOST_CHECK(TX_GetLumoParts);

TX_EXPORT uintptr_t TX_STDCALL TX_RebuildMenuSystem(uint32_t flag, uint32_t version) {
    return static_cast<uintptr_t>(record("TX_RebuildMenuSystem", version, flag));
}
FAKEHOST_CHECK(TX_RebuildMenuSystem);

TX_EXPORT uint32_t TX_STDCALL TX_SetDefaultMusicFont(int32_t a, int32_t b, uint32_t c, uint32_t version) {
    return ulow32(record("TX_SetDefaultMusicFont", version, a, b, c));
}
FAKEHOST_CHECK(TX_SetDefaultMusicFont);

TX_EXPORT uint32_t TX_STDCALL TX_InsertMergeMusic(uintptr_t a, uintptr_t b, uint32_t flag, uint32_t version) {
    return ulow32(record("TX_InsertMergeMusic", version, a, b, flag));
}
FAKEHOST_CHECK(TX_InsertMergeMusic);

TX_EXPORT uint32_t TX_STDCALL TX_CreatePercMapRefData(uintptr_t a, uintptr_t b, uint32_t version) {
    return ulow32(record("TX_CreatePercMapRefData", version, a, b));
}
FAKEHOST_CHECK(TX_CreatePercMapRefData);

TX_EXPORT int32_t TX_STDCALL TX_AlertMessage(uintptr_t a, uint32_t b, uintptr_t c, const char* text,
                                             uint32_t version) {
    return low32(record("TX_AlertMessage", version, a, b, c, text));
}
FAKEHOST_CHECK(TX_AlertMessage);

TX_EXPORT void TX_STDCALL TX_FreeTGF(tc::QXTGF2005a* frame, uint32_t version) {
    record("TX_FreeTGF", version, frame);
}
FAKEHOST_CHECK(TX_FreeTGF);

#if !defined(FAKEHOST_WITHOUT_START_EDIT)
TX_EXPORT uintptr_t TX_STDCALL TX_StartTessaroEdit(const char* name, uint32_t version) {
    return static_cast<uintptr_t>(record("TX_StartTessaroEdit", version, name));
}
FAKEHOST_CHECK(TX_StartTessaroEdit);
#endif

TX_EXPORT int32_t TX_STDCALL TX_EndTessaroEdit(uint32_t version) {
    return low32(record("TX_EndTessaroEdit", version));
}
FAKEHOST_CHECK(TX_EndTessaroEdit);

TX_EXPORT uintptr_t TX_STDCALL TX_CancelTessaroEdit(uint32_t version) {
    return static_cast<uintptr_t>(record("TX_CancelTessaroEdit", version));
}
FAKEHOST_CHECK(TX_CancelTessaroEdit);

TX_EXPORT uintptr_t TX_STDCALL TX_ShowHideDlgItem(uintptr_t dialog, uintptr_t control, int32_t show,
                                                  uint32_t version) {
    return static_cast<uintptr_t>(record("TX_ShowHideDlgItem", version, dialog, control, show));
}
FAKEHOST_CHECK(TX_ShowHideDlgItem);

TX_EXPORT int32_t TX_STDCALL TX_AnalyzeChord(uintptr_t a, uintptr_t b, uintptr_t c, uint32_t version) {
    return low32(record("TX_AnalyzeChord", version, a, b, c));
}
FAKEHOST_CHECK(TX_AnalyzeChord);

#endif  // !FAKEHOST_EMPTY

}  // extern "C"
