// Stand-in for the handful of kernel32/user32 calls on non-Windows systems.
// Built as one shared library so every module of the process sees the same
// state, as they would see the same user32 on Windows.
#include "platform/standin_control.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

struct StandinState {
    std::mutex lock;
    StandinMessageBoxHandler boxHandler = nullptr;
    void* boxContext = nullptr;
    BOOL beepResult = 1;
    std::vector<UINT> beeps;
    std::map<std::string, int> lookups;
    std::vector<std::pair<HWND, int>> controls;  // handle i+1 names controls[i]
    // Keyed by the (dialog, control) pair rather than the handle. Only ShowWindow adds entries,
    // and each holds 0 or 1.
    std::map<std::pair<HWND, int>, int> visibility;
};

StandinState& state() {
    // A function-local static, built on first use, so no caller depends on the order of static
    // initialization across modules.
    static StandinState s;
    return s;
}

}  // namespace

extern "C" {

HMODULE GetModuleHandleA(const char* name) {
    // A null name gives the main program's handle, as dlopen defines it.
    if (name == nullptr) return dlopen(nullptr, RTLD_LAZY);
    // RTLD_NOLOAD answers only for a module already in the process; it takes a
    // reference, which is given back at once, as GetModuleHandle takes none.
    void* handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle;
}

FARPROC GetProcAddress(HMODULE module, const char* name) {
    {
        std::lock_guard guard(state().lock);
        // Counted before the argument checks, so failed lookups count too, with a null name
        // counted under the empty key.
        ++state().lookups[name ? name : ""];
    }
    if (module == nullptr || name == nullptr) return nullptr;
    return reinterpret_cast<FARPROC>(dlsym(module, name));
}

int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type) {
    StandinMessageBoxHandler handler;
    void* context;
    {
        std::lock_guard guard(state().lock);
        handler = state().boxHandler;
        context = state().boxContext;
    }
    if (handler == nullptr) return IDOK;
    return handler(context, owner, text, caption, type);
}

BOOL MessageBeep(UINT type) {
    std::lock_guard guard(state().lock);
    state().beeps.push_back(type);
    return state().beepResult;
}

HWND GetDlgItem(HWND dialog, int control) {
    std::lock_guard guard(state().lock);
    auto& controls = state().controls;
    // Handles are 1-based positions in controls. The first new pair gets 1 and the next distinct
    // pair 2, while asking again for the first gives 1 again; 0 never names a control.
    for (std::size_t i = 0; i < controls.size(); ++i)
        if (controls[i] == std::make_pair(dialog, control)) return reinterpret_cast<HWND>(i + 1);
    controls.emplace_back(dialog, control);
    return reinterpret_cast<HWND>(controls.size());
}

BOOL ShowWindow(HWND window, int command) {
    std::lock_guard guard(state().lock);
    auto index = reinterpret_cast<std::size_t>(window);
    // Handle 0 and handles past the end name no control and report not visible.
    if (index == 0 || index > state().controls.size()) return 0;
    // operator[] inserts 0 for a pair never shown, so the first call reports that the control was
    // hidden.
    auto& visible = state().visibility[state().controls[index - 1]];
    BOOL wasVisible = visible == 1;
    // Any command other than SW_HIDE counts as showing the control.
    visible = command == SW_HIDE ? 0 : 1;
    return wasVisible;
}

void StandinSetMessageBoxHandler(StandinMessageBoxHandler handler, void* context) {
    std::lock_guard guard(state().lock);
    state().boxHandler = handler;
    state().boxContext = context;
}

void StandinSetBeepResult(BOOL result) {
    std::lock_guard guard(state().lock);
    state().beepResult = result;
}

int StandinBeepLog(UINT* types, int capacity) {
    std::lock_guard guard(state().lock);
    int n = 0;
    for (UINT t : state().beeps) {
        // A capacity of 0 or below writes nothing. Beeps past capacity are left out of the copy
        // but stay in the log.
        if (n >= capacity) break;
        types[n++] = t;
    }
    return n;
}

int StandinProcLookups(const char* name) {
    std::lock_guard guard(state().lock);
    auto it = state().lookups.find(name ? name : "");
    return it == state().lookups.end() ? 0 : it->second;
}

int StandinControlVisibility(HWND dialog, int control) {
    std::lock_guard guard(state().lock);
    auto it = state().visibility.find({dialog, control});
    return it == state().visibility.end() ? -1 : it->second;
}

// Clearing controls restarts handle numbering at 1.
void StandinReset() {
    std::lock_guard guard(state().lock);
    auto& s = state();
    s.boxHandler = nullptr;
    s.boxContext = nullptr;
    s.beepResult = 1;
    s.beeps.clear();
    s.lookups.clear();
    s.controls.clear();
    s.visibility.clear();
}

}  // extern "C"
