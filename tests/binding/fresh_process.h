// Fresh processes and fake hosts for the binding tests.
//
// The binding looks up the host module and each service once and keeps the
// answer for the life of the module. So every case that needs a fresh binding
// runs in a child process: InFreshProcess runs its body as a GoogleTest death
// test that must exit with 0, and the child exits 1 when the body recorded a
// failure. Inside, the body loads the fake host variants it needs and calls the
// wrappers; the parent process never calls a wrapper.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "tests/fakehost/fakehost.h"

namespace bindingtest {

enum class FakeHostKind {
    Tessaro,      // soname TESSARO.EXE, logging services
    Tesdemo,      // soname TESDEMO.EXE, the same services
    NoStartEdit,  // soname TESSARO.EXE, without TX_StartTessaroEdit
    Empty,        // soname TESSARO.EXE, no TX_ service
};

// One fake host loaded into this process (by path, RTLD_GLOBAL), reached
// through its own control functions.
class FakeHost {
public:
    // Loads the variant; a failure to load ends the child process with 1.
    static FakeHost Load(FakeHostKind kind);

    // Every call received, oldest first.
    std::vector<FakeHostCall> Calls() const;
    // The calls of one service, oldest first.
    std::vector<FakeHostCall> Calls(const char* service) const;
    // The raw 32-bit (or pointer-sized) value the service returns from now on.
    void SetResult(const char* service, uint64_t raw) const;

private:
    FakeHostCallCountFn count_ = nullptr;
    FakeHostCallAtFn at_ = nullptr;
    FakeHostSetResultFn setResult_ = nullptr;
};

// The argument slots of a logged call.
std::vector<uint64_t> Slots(const FakeHostCall& call);

// Ends the child: 0 when it recorded no failure, else 1 after writing its
// failures to stderr (GoogleTest prints nothing inside a death test's child,
// but the parent shows the child's stderr).
[[noreturn]] void ExitWithFailuresOnStderr();

template <class Body>
void InFreshProcess(Body body) {
    EXPECT_EXIT(
        {
            body();
            ExitWithFailuresOnStderr();
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace bindingtest
