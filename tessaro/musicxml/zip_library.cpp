#include "tessaro/musicxml/zip_library.h"

#include <dlfcn.h>

#include <string>

#include "tessaro/musicxml/file_access.h"

namespace tessaro::musicxml {

namespace {

ZipLibrary Load() {
    // Never closed: the functions stay in use until the process ends.
    void* handle = ::dlopen(TESSARO_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw FileError(std::string("cannot load libzip, which compressed scores need: ") + ::dlerror());
    ZipLibrary library;
#define TESSARO_LIBZIP_RESOLVE(name)                                                                   \
    library.name = reinterpret_cast<decltype(library.name)>(::dlsym(handle, #name));                 \
    if (library.name == nullptr) throw FileError("cannot use libzip (" TESSARO_LIBZIP_SONAME "): it lacks " #name);
    TESSARO_LIBZIP_FUNCTIONS(TESSARO_LIBZIP_RESOLVE)
#undef TESSARO_LIBZIP_RESOLVE
    return library;
}

}  // namespace

const ZipLibrary& Zip() {
    // A failed load throws and is tried again on the next call.
    static const ZipLibrary library = Load();
    return library;
}

}  // namespace tessaro::musicxml
