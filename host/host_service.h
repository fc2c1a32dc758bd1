// How one host service is reached: resolved by name on first use, the outcome
// (absence included) kept for the life of the module, arguments widened into
// 32-bit slots, the result narrowed to its declared width, and a fixed answer
// when the host lacks the service.
//
// Calling context: the host's user-interface thread only, from inside one of
// the plug-in's entry points. Nothing here is guarded by a lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "platform/abi.h"

namespace tc {

// The record layouts and call conventions the framework is written against;
// the last argument of every host call.
inline constexpr uint32_t FRAMEWORK_VERSION = 0x0F000200;

// Looks up `name` in the host module (GetTessaroHandle) and returns the
// function or null. Called once per service.
void* ResolveHostFunction(const char* name);

// Kinds of arguments and results: the value a wrapper takes or gives, and the
// slot the host function sees.
namespace kind {
struct I16 { using Value = int16_t; using Slot = int32_t; };    // sign-extended
struct U16 { using Value = uint16_t; using Slot = uint32_t; };  // zero-extended
struct U8 { using Value = uint8_t; using Slot = uint32_t; };    // zero-extended
struct I32 { using Value = int32_t; using Slot = int32_t; };
struct U32 { using Value = uint32_t; using Slot = uint32_t; };
// A 32-bit value or pointer the framework never interprets (pointer-sized on 64-bit builds).
struct Word { using Value = std::uintptr_t; using Slot = std::uintptr_t; };
template <class T>
struct Ptr { using Value = T*; using Slot = T*; };
struct Void { using Value = void; using Slot = void; };
}  // namespace kind

// What a wrapper answers when the host lacks the service.
namespace absence {
// The host must have it; without it the call counts as failed: 0, null or nothing.
struct Required {};
template <long long V>
struct Fallback {};
// A pointer to the one-character text " ".
struct BlankText {};
// The wrapper does the work itself through the platform (written out by hand).
struct Substitute {};
}  // namespace absence

// What each absence rule is, as data (for checks over the whole table).
template <class Absence> struct AbsenceTraits;
template <> struct AbsenceTraits<absence::Required> { static constexpr bool required = true; static constexpr long long fallback = 0; static constexpr bool blankText = false; static constexpr bool substitute = false; };
template <long long V> struct AbsenceTraits<absence::Fallback<V>> { static constexpr bool required = false; static constexpr long long fallback = V; static constexpr bool blankText = false; static constexpr bool substitute = false; };
template <> struct AbsenceTraits<absence::BlankText> { static constexpr bool required = false; static constexpr long long fallback = 0; static constexpr bool blankText = true; static constexpr bool substitute = false; };
template <> struct AbsenceTraits<absence::Substitute> { static constexpr bool required = false; static constexpr long long fallback = 0; static constexpr bool blankText = false; static constexpr bool substitute = true; };

namespace detail {
template <std::size_t N>
struct ServiceName {
    char text[N]{};
    constexpr ServiceName(const char (&s)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

template <class Result, class Absence>
struct AbsentAnswer;
template <class Result>
struct AbsentAnswer<Result, absence::Required> {
    static typename Result::Value get() {
        if constexpr (!std::is_void_v<typename Result::Value>) return typename Result::Value{};
    }
};
template <class Result, long long V>
struct AbsentAnswer<Result, absence::Fallback<V>> {
    static typename Result::Value get() { return static_cast<typename Result::Value>(V); }
};
template <class Result>
struct AbsentAnswer<Result, absence::BlankText> {
    static typename Result::Value get() {
        static const char blank[] = " ";
        return blank;
    }
};
}  // namespace detail

template <detail::ServiceName Name, class Result, class Absence, class... Args>
struct HostService {
    using Function = typename Result::Slot(TX_STDCALL*)(typename Args::Slot..., uint32_t version);
    using Value = typename Result::Value;
    static constexpr std::size_t arity = sizeof...(Args);
    using AbsenceRule = AbsenceTraits<Absence>;

    static constexpr const char* name() { return Name.text; }

    // The host's function, or null when the host lacks it. Looked up once.
    static Function function() {
        static const Function resolved = reinterpret_cast<Function>(ResolveHostFunction(Name.text));
        return resolved;
    }

    // Forwards to the host, or gives the absence answer.
    Value operator()(typename Args::Value... args, uint32_t version) const {
        if (Function fn = function()) {
            if constexpr (std::is_void_v<Value>)
                fn(static_cast<typename Args::Slot>(args)..., version);
            else
                return static_cast<Value>(fn(static_cast<typename Args::Slot>(args)..., version));
        } else {
            return absent();
        }
    }

    static Value absent() { return detail::AbsentAnswer<Result, Absence>::get(); }
};

}  // namespace tc
