// Drives a plug-in module the way the Tessaro host does: announces the
// version, initialises, enumerates the menu, asks menu statuses and invokes
// commands on the current document's selection. Message boxes the plug-in
// shows are captured into the host's alert log and answered.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tessaro/driver/module_loader.h"

namespace tessaro {

inline constexpr uint32_t kHostVersion = 0x0F000200;

struct MenuItem {
    std::array<unsigned char, 196> bytes{};
    std::string name;
    std::string description;  // at most 64 characters, as the host receives it
    std::string menuPath;
    uint16_t itemFlag = 0;
    uint16_t modifiesDocument = 0;
};

// While alive, every message box of this thread is recorded in Host().alerts
// and answered with Host().alertAnswer instead of waiting for a user.
class AlertCapture {
public:
    AlertCapture();
    ~AlertCapture();
    AlertCapture(const AlertCapture&) = delete;
    AlertCapture& operator=(const AlertCapture&) = delete;
};

class PluginDriver {
public:
    bool Load(const std::string& path, std::string& error);

    // Start-up: TessaroExtensionVersion, TessaroExtensionInit, then
    // TessaroExtensionEnumerate 0, 1, 2, ... until it returns 0.
    void Start(uint32_t hostVersion = kHostVersion);

    const std::vector<MenuItem>& Menu() const { return menu; }
    uint32_t VersionAnswer() const { return versionAnswer; }
    uint32_t InitFlags() const { return initFlags; }
    int32_t InitResult() const { return initResult; }

    int32_t MenuStatus(int32_t index);
    // Invokes a command on the current document's selection.
    int32_t Invoke(int32_t index);
    void Terminate();

    const PluginEntryPoints& entry() const { return module.entry(); }
    void* ModuleHandle() const { return module.Handle(); }

private:
    PluginModule module;
    AlertCapture capture;
    std::vector<MenuItem> menu;
    uint32_t versionAnswer = 0;
    uint32_t initFlags = 0;
    int32_t initResult = 0;
};

// Decodes a descriptor as the host receives it.
MenuItem DecodeMenuItem(const unsigned char* bytes);

}  // namespace tessaro
