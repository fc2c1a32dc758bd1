// The six entry points through which the Tessaro host drives the plug-in
// (declared in host/extension.h). What tonecross does in each:
//
//   TessaroExtensionVersion        stores the host's version for the binding; returns it unchanged
//   TessaroExtensionInit           sets bit 0 of the host-owned flag word; returns 1
//   TessaroExtensionEnumerate      fills the descriptor for commands 0 to 3 and returns 1;
//                                  any other index returns 0 and leaves it untouched
//   TessaroExtensionGetMenuStatus  SET SOURCE always enabled, the operations only while
//                                  the last SET SOURCE succeeded
//   TessaroExtensionInvoke         runs a command on the host's selection, alerts parented
//                                  to the window; 1 only when an operation succeeded
//   TessaroExtensionTerminate      does nothing
#pragma once

#include "host/extension.h"

