/*
 * Loads a fake host shared library by its configured path and resolves three control functions
 * from it: call count, call at index, and set result. Tests use these to read the host's call log
 * and to script its answers. A failure to load or to resolve a symbol ends the process with 1,
 * because this runs inside a death test's child. ExitWithFailuresOnStderr ends such a child after
 * printing the GoogleTest failures it recorded, and Slots copies a logged call's argument slots
 * into a vector.
 */
#include "tests/binding/fresh_process.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace bindingtest {

namespace {

// Each kind maps to a path macro. The trailing empty string is reached only for a value outside
// the enum.
const char* pathOf(FakeHostKind kind) {
    switch (kind) {
        case FakeHostKind::Tessaro: return FAKEHOST_TESSARO_PATH;
        case FakeHostKind::Tesdemo: return FAKEHOST_TESDEMO_PATH;
        case FakeHostKind::NoStartEdit: return FAKEHOST_NOSTART_PATH;
        case FakeHostKind::Empty: return FAKEHOST_EMPTY_PATH;
    }
    return "";
}

// Exits with 1 when the symbol is missing instead of returning null, so a FakeHost never holds a
// null control function.
template <class Fn>
Fn symbol(void* handle, const char* name) {
    void* address = dlsym(handle, name);
    if (address == nullptr) {
        std::fprintf(stderr, "fake host lacks %s\n", name);
        std::exit(1);
    }
    return reinterpret_cast<Fn>(address);
}

}  // namespace

FakeHost FakeHost::Load(FakeHostKind kind) {
    // RTLD_NOW resolves every symbol at load time, so a broken variant fails here. RTLD_GLOBAL
    // makes its symbols available to lookups made later in the process.
    void* handle = dlopen(pathOf(kind), RTLD_NOW | RTLD_GLOBAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", pathOf(kind), dlerror());
        std::exit(1);
    }
    FakeHost host;
    host.count_ = symbol<FakeHostCallCountFn>(handle, "FakeHostCallCount");
    host.at_ = symbol<FakeHostCallAtFn>(handle, "FakeHostCallAt");
    host.setResult_ = symbol<FakeHostSetResultFn>(handle, "FakeHostSetResult");
    return host;
}

std::vector<FakeHostCall> FakeHost::Calls() const {
    // Sizes the vector from the host's current count, then has at_ fill each element by index, so
    // the result is a snapshot taken at this moment.
    std::vector<FakeHostCall> calls(static_cast<std::size_t>(count_()));
    for (std::size_t i = 0; i < calls.size(); ++i) at_(static_cast<int>(i), &calls[i]);
    return calls;
}

// Filters the full snapshot by exact service name, keeping the log's order.
std::vector<FakeHostCall> FakeHost::Calls(const char* service) const {
    std::vector<FakeHostCall> matching;
    for (const auto& call : Calls())
        if (std::strcmp(call.name, service) == 0) matching.push_back(call);
    return matching;
}

void FakeHost::SetResult(const char* service, uint64_t raw) const { setResult_(service, raw); }

void ExitWithFailuresOnStderr() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    bool failed = false;
    if (test != nullptr) {
        const ::testing::TestResult* result = test->result();
        // Prints only the failed parts, in a file:line form. A part without a file name prints
        // "?".
        for (int i = 0; i < result->total_part_count(); ++i) {
            const ::testing::TestPartResult& part = result->GetTestPartResult(i);
            if (!part.failed()) continue;
            failed = true;
            std::fprintf(stderr, "%s:%d: Failure\n%s\n", part.file_name() ? part.file_name() : "?",
                         part.line_number(), part.message());
        }
    }
    std::fflush(stderr);
    // HasFailure is consulted as well, so the exit is 1 even when no current test info was
    // available to walk.
    std::exit(failed || ::testing::Test::HasFailure() ? 1 : 0);
}

// Copies exactly slotCount values starting at slots.
std::vector<uint64_t> Slots(const FakeHostCall& call) {
    return std::vector<uint64_t>(call.slots, call.slots + call.slotCount);
}

}  // namespace bindingtest
