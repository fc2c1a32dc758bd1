// Calling convention and export macros, in one place for the whole tree.
//
//   TX_STDCALL  the convention of the six plug-in entry points and of every
//               host service: 32-bit Windows stdcall (the callee pops its
//               arguments). Other targets have one C convention and ignore it.
//   TX_EXPORT   marks a function that a module exports under its plain name
//               (the substitute host's services; mingw links with --kill-at).
//   TX_ENTRY    marks the plug-in's six entry points. On Windows the module
//               definition file names the exports, so nothing else leaks out.
#pragma once

#if defined(_WIN32)
#  define TX_STDCALL __stdcall
#  define TX_EXPORT __declspec(dllexport)
#  define TX_ENTRY
#else
#  define TX_STDCALL
#  define TX_EXPORT __attribute__((visibility("default")))
#  define TX_ENTRY __attribute__((visibility("default")))
#endif

#if defined(TCPLATFORM_BUILDING)
#  define TCPLATFORM_API TX_EXPORT
#else
#  define TCPLATFORM_API
#endif
