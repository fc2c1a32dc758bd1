// TEMPORARY local placeholder, never committed: replaced by the real operations.
#include "plugin/pattern.h"
namespace tc {
bool CopyPattern(TCMusicRegion*, TCMusicRegion*, char* message, PITCH_OPERATIONMODE) { message[0] = 0; return false; }
}
