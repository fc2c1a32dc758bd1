// Where the host is and which version it runs.
//
// Calling context: host user-interface thread. State is plain statics, set
// once and never released, as the module lives inside one host process.
#pragma once

#include <cstdint>

#include "host/host_service.h"
#include "platform/windows_api.h"

namespace tc {

// The host executable module already loaded in this process: "TESSARO.EXE",
// else "TESDEMO.EXE", else null. Looked up once; the answer, null included, is kept.
HMODULE GetTessaroHandle();

// Stores the version the host announced at start-up.
void SetTessaroFrameworkVersion(uint32_t version);
// Kept for compatibility with older plug-ins; has no effect.
void SetMinRequiredVersion(uint32_t version);

// The running host's version; FRAMEWORK_VERSION until the host announces its own.
extern uint32_t _RunningTessaroVersion;
// Nesting depth of edit brackets opened with TX_StartTessaroEdit.
extern int32_t _TessaroEditDepth;

}  // namespace tc
