// The wrappers that do more than forward, and the table as data.
#include "host/host_calls.h"

#include "host/binding.h"
#include "platform/windows_api.h"

namespace tc {

uintptr_t TX_StartTessaroEdit(const char* name, uint32_t version) {
    // Counted before the host is looked up, so a later end or cancel goes through even when this
    // start found no host call.
    ++_TessaroEditDepth;
    if (auto fn = service::TX_StartTessaroEdit::function()) return fn(name, version);
    return service::TX_StartTessaroEdit::absent();
}

int16_t TX_EndTessaroEdit(uint32_t version) {
    // For an unmatched end: starting from depth 0, the sequence start, end, end gives the host one
    // end call, and the second end returns 1 on its own.
    if (_TessaroEditDepth <= 0) return 1;
    --_TessaroEditDepth;
    if (auto fn = service::TX_EndTessaroEdit::function()) return static_cast<int16_t>(fn(version));
    return service::TX_EndTessaroEdit::absent();
}

uintptr_t TX_CancelTessaroEdit(uint32_t version) {
    // An unmatched cancel answers 0 without reaching the host.
    if (_TessaroEditDepth <= 0) return 0;
    --_TessaroEditDepth;
    if (auto fn = service::TX_CancelTessaroEdit::function()) return fn(version);
    return service::TX_CancelTessaroEdit::absent();
}

uintptr_t TX_ShowHideDlgItem(uintptr_t dialog, uintptr_t control, int16_t show, uint32_t version) {
    auto fn = service::TX_ShowHideDlgItem::function();
    if (version > 0x0B01FFFF && fn != nullptr) return fn(dialog, control, show, version);
    HWND item = GetDlgItem(reinterpret_cast<HWND>(dialog), static_cast<int>(control));
    // Any nonzero show becomes 1, a plain show request to ShowWindow. The result is ShowWindow's
    // answer on whether the control was visible before.
    return static_cast<uintptr_t>(ShowWindow(item, show != 0 ? 1 : 0));
}

int16_t TX_AnalyzeChord(uintptr_t a, uintptr_t b, uintptr_t c, uint32_t version) {
    // Raises only older versions: 0x0A010000 is passed on as 0x0B000000, while 0x0B010000 goes
    // through unchanged.
    if (version <= 0x0AFFFFFF) version = 0x0B000000;
    if (auto fn = service::TX_AnalyzeChord::function()) return static_cast<int16_t>(fn(a, b, c, version));
    return service::TX_AnalyzeChord::absent();
}

namespace {
// Turns each service's typed function into void*, so rows of different types fit one array.
template <class S>
void* resolvedFunction() {
    return reinterpret_cast<void*>(S::function());
}

#define TX_FORWARD(name, result, absent, ...)                                                        \
    {#name, service::name::AbsenceRule::required, service::name::AbsenceRule::fallback,              \
     service::name::AbsenceRule::blankText, service::name::AbsenceRule::substitute, false,           \
     &resolvedFunction<service::name>},
// The same row as TX_FORWARD but with custom set to true; the result and absence arguments go
// unused because AbsenceRule carries them.
#define TX_CUSTOM(name, result, absent, ...)                                                         \
    {#name, service::name::AbsenceRule::required, service::name::AbsenceRule::fallback,              \
     service::name::AbsenceRule::blankText, service::name::AbsenceRule::substitute, true,            \
     &resolvedFunction<service::name>},
const ServiceInfo serviceTable[] = {
#include "host/tx_services.inc"
};
#undef TX_CUSTOM
#undef TX_FORWARD
}  // namespace

// The count comes from the array's size, so it follows the rows of tx_services.inc; count must not
// be null.
const ServiceInfo* ServiceTable(int* count) {
    *count = static_cast<int>(sizeof serviceTable / sizeof serviceTable[0]);
    return serviceTable;
}

}  // namespace tc
