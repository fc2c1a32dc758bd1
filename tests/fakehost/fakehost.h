// Control interface of the fake host modules used by the binding tests.
//
// Each fake host is a shared library that exports a handful of TX_ services
// with the call table's exact signatures. Every call is logged with its raw
// argument slots and version; results are set per service as raw slot values.
// Tests reach these functions with dlsym() on the handle of the variant they
// loaded, so two fake hosts in one process never mix their logs.
#pragma once

#include <cstdint>

struct FakeHostCall {
    char name[40];
    int32_t slotCount;
    // Argument slots as the host received them: a 32-bit slot is stored
    // zero-extended from its 32 bits, so a sign-extended -1 reads 0xFFFFFFFF.
    uint64_t slots[12];
    uint32_t version;
};

extern "C" {
using FakeHostCallCountFn = int (*)();
using FakeHostCallAtFn = int (*)(int index, FakeHostCall* out);
using FakeHostSetResultFn = void (*)(const char* service, uint64_t raw);
using FakeHostVariantFn = const char* (*)();
}

// The text TX_GetPartName of the fake host answers with.
inline constexpr const char* kFakeHostPartName = "Fake part";
