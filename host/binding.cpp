#include "host/binding.h"

namespace tc {

uint32_t _RunningTessaroVersion = FRAMEWORK_VERSION;
int32_t _TessaroEditDepth = 0;

namespace {
bool tessaroHandleSet = false;
HMODULE tessaroHandle = nullptr;
}  // namespace

HMODULE GetTessaroHandle() {
    if (!tessaroHandleSet) {
        // Only a module already in the process counts; nothing is loaded.
        tessaroHandle = GetModuleHandleA("TESSARO.EXE");
        if (tessaroHandle == nullptr) tessaroHandle = GetModuleHandleA("TESDEMO.EXE");
        tessaroHandleSet = true;
    }
    return tessaroHandle;
}

void* ResolveHostFunction(const char* name) {
    // A null handle goes to the platform unchanged, as the host contract says.
    return reinterpret_cast<void*>(GetProcAddress(GetTessaroHandle(), name));
}

void SetTessaroFrameworkVersion(uint32_t version) { _RunningTessaroVersion = version; }

void SetMinRequiredVersion(uint32_t) {}

}  // namespace tc
