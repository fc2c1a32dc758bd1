// Loads a plug-in module and finds its six entry points.
#pragma once

#include <cstdint>
#include <string>

#include "host/host_records.h"
#include "platform/abi.h"
#include "platform/windows_api.h"

namespace tessaro {

struct PluginEntryPoints {
    uint32_t(TX_STDCALL* version)(uint32_t) = nullptr;
    int32_t(TX_STDCALL* init)(uint32_t, uint32_t*) = nullptr;
    int32_t(TX_STDCALL* enumerate)(uint32_t, int32_t, void*) = nullptr;
    int32_t(TX_STDCALL* getMenuStatus)(int32_t) = nullptr;
    int32_t(TX_STDCALL* invoke)(HWND, int32_t, tc::QREGION*, uint32_t) = nullptr;
    void(TX_STDCALL* terminate)(uint32_t) = nullptr;
};

class PluginModule {
public:
    PluginModule() = default;
    PluginModule(const PluginModule&) = delete;
    PluginModule& operator=(const PluginModule&) = delete;
    ~PluginModule();

    // Loads the module at `path` and resolves the six exports by their plain
    // names. On failure returns false with the reason in `error`.
    bool Load(const std::string& path, std::string& error);
    const PluginEntryPoints& entry() const { return entryPoints; }
    // The loaded module (HMODULE on Windows, the dlopen handle elsewhere).
    void* Handle() const { return handle; }

private:
    void* handle = nullptr;
    PluginEntryPoints entryPoints;
};

// The folder of the running executable, ending in a separator.
std::string ProgramDirectory();
// The plug-in built beside the running host executable.
std::string DefaultPluginPath();

}  // namespace tessaro
