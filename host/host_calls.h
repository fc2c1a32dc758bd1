// The wrappers of every host service, named exactly like the host exports.
//
// Each row of tx_services.inc becomes a type tc::service::NAME (its raw
// function type, lookup and absence answer). A forwarding row also becomes a
// callable object tc::NAME; the rows with behaviour of their own are declared
// here as functions and written out in their own files.
//
// Calling context: host user-interface thread, inside a plug-in entry point.
// Ownership: pointers passed in stay the caller's; pointers returned are the host's.
#pragma once

#include <cstdint>

#include "host/host_records.h"
#include "host/host_service.h"
#include "host/frame_calls.h"
#include "host/record_calls.h"

namespace tc {

namespace service {
using namespace kind;
using namespace absence;
#define TX_FORWARD(name, result, absent, ...) using name = HostService<#name, result, absent, ##__VA_ARGS__>;
#define TX_CUSTOM TX_FORWARD
#include "host/tx_services.inc"
#undef TX_CUSTOM
#undef TX_FORWARD
}  // namespace service

#define TX_FORWARD(name, result, absent, ...) inline constexpr service::name name{};
#define TX_CUSTOM(name, result, absent, ...)
#include "host/tx_services.inc"
#undef TX_CUSTOM
#undef TX_FORWARD

// Edit bracket: the depth counts every start, also when the host lacks the
// call; an end or cancel without a matching start never reaches the host.
uintptr_t TX_StartTessaroEdit(const char* name, uint32_t version);
int16_t TX_EndTessaroEdit(uint32_t version);
uintptr_t TX_CancelTessaroEdit(uint32_t version);

// Callers of version 11.2 or later use the host's call when it has one;
// older callers, or a host without it, show or hide the control through the platform.
uintptr_t TX_ShowHideDlgItem(uintptr_t dialog, uintptr_t control, int16_t show, uint32_t version);

// The host takes no version older than 11.0 for chord analysis.
int16_t TX_AnalyzeChord(uintptr_t a, uintptr_t b, uintptr_t c, uint32_t version);

// One row of the table as data, for checks over all services.
struct ServiceInfo {
    const char* name;
    bool required;
    long long fallback;       // meaningful when not required
    bool fallbackIsBlankText;
    bool substitute;          // does the work itself through the platform
    bool custom;              // written out by hand
    void* (*resolved)();      // the cached host function, resolving it on first use
};

const ServiceInfo* ServiceTable(int* count);

}  // namespace tc
