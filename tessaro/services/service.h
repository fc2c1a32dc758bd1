// How the substitute host defines an exported service: plain name, stdcall,
// and a signature checked against the framework's call table, so host and
// plug-in can never disagree on widths.
#pragma once

#include <type_traits>

#include "host/host_calls.h"
#include "platform/abi.h"
#include "tessaro/model/host_state.h"

// Declares the export with the table's signature; the definition follows.
#define TESSARO_SERVICE_CHECK(name) \
    static_assert(std::is_same_v<decltype(&::name), ::tc::service::name::Function>, #name " differs from the call table")
