// Calls a 32-bit Windows stdcall function through a thunk that measures the
// stack: the callee must remove exactly its own arguments. A function built
// with another convention (cdecl leaves them, a wrong argument count removes
// too many) would corrupt the host's stack; the thunk puts the stack back
// and reports by how much it was off.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace tessaro {

#if defined(_WIN32) && defined(__i386__)
inline constexpr bool kStdcallProbeAvailable = true;
#else
inline constexpr bool kStdcallProbeAvailable = false;
#endif

struct ProbedCall {
    uint32_t result = 0;
    // Bytes the stack pointer was off after the call: 0 when balanced,
    // negative when the callee left arguments behind.
    int32_t imbalance = 0;
};

// Calls `function` with `arguments` (one 32-bit slot each, pushed right to
// left). Only where kStdcallProbeAvailable; elsewhere it returns {0, 0}.
ProbedCall CallProbed(const void* function, std::initializer_list<uint32_t> arguments);

}  // namespace tessaro
