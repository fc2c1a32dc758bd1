/*
 * Opens a plug-in shared library with the platform loader, resolves its six exported entry points
 * into a PluginEntryPoints table, and releases the library when the PluginModule is destroyed.
 * Load must succeed before the table is used. Binding stops at the first missing export, so the
 * error names only that export. ProgramDirectory and DefaultPluginPath locate the default plug-in
 * file beside the running executable.
 */
#include "tessaro/driver/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace tessaro {

namespace {
// Looks the export up by its plain name; the result is null when the module does not export it.
void* FindSymbol(void* handle, const char* name) {
#if defined(_WIN32)
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

// Casts the looked-up address to the function-pointer type F. On a missing export, target stays
// null and the message replaces whatever error held before.
template <class F>
bool Bind(void* handle, const char* name, F& target, std::string& error) {
    target = reinterpret_cast<F>(FindSymbol(handle, name));
    if (target == nullptr) error = std::string("the module does not export ") + name;
    return target != nullptr;
}
}  // namespace

// The handle is null when Load was never called or the open failed, and then there is nothing to
// release.
PluginModule::~PluginModule() {
    if (handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
}

bool PluginModule::Load(const std::string& path, std::string& error) {
#if defined(_WIN32)
    // handle is assigned even when the load fails, so it is null then and the destructor skips it.
    handle = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
    if (handle == nullptr) {
        error = "cannot load plug-in module " + path + " (Windows error " + std::to_string(GetLastError()) + ")";
        return false;
    }
#else
    // A bare file name means the file in the current directory, not a
    // library on the loader's search path.
    const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW resolves every undefined symbol at open time, so a module with unresolved
    // references fails here rather than during a later call. RTLD_LOCAL keeps its symbols out of
    // lookups made for other modules.
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror may return null; the fallback text keeps the concatenation from reading a null
        // pointer.
        const char* why = dlerror();
        error = "cannot load plug-in module " + path + ": " + (why ? why : "unknown error");
        return false;
    }
#endif
    auto& e = entryPoints;
    // The && chain stops at the first export that cannot be bound. The later pointers stay null
    // and error names only that export.
    bool ok = Bind(handle, "TessaroExtensionVersion", e.version, error) &&
              Bind(handle, "TessaroExtensionInit", e.init, error) &&
              Bind(handle, "TessaroExtensionEnumerate", e.enumerate, error) &&
              Bind(handle, "TessaroExtensionGetMenuStatus", e.getMenuStatus, error) &&
              Bind(handle, "TessaroExtensionInvoke", e.invoke, error) &&
              Bind(handle, "TessaroExtensionTerminate", e.terminate, error);
    // Prefixes the path so the message says which module failed, e.g. "x.so: the module does not
    // export TessaroExtensionInit".
    if (!ok) error = path + ": " + error;
    return ok;
}

std::string ProgramDirectory() {
#if defined(_WIN32)
    char buffer[MAX_PATH];
    // n is the number of characters written; if the call fails it is 0 and exe is empty.
    DWORD n = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
    std::string exe(buffer, n);
    auto slash = exe.find_last_of("\\/");
    // With no separator the Windows branch returns an empty string, leaving the caller's file name
    // relative; the POSIX branch returns "./" instead.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
#else
    char buffer[PATH_MAX];
    // readlink does not write a terminating NUL, so the string is built from the byte count n. If
    // readlink fails, n is -1, exe stays empty and the result is "./".
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string exe = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    auto slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : exe.substr(0, slash + 1);
#endif
}

// Example: an executable at /opt/t/host gives /opt/t/tonecross.so.
std::string DefaultPluginPath() {
#if defined(_WIN32)
    return ProgramDirectory() + "tonecross.dll";
#else
    return ProgramDirectory() + "tonecross.so";
#endif
}

}  // namespace tessaro
