// libzip, loaded when a compressed score is first read or written instead
// of when a program starts: most scores are plain XML, and loading libzip
// with the libraries it needs (a cryptography library among them) takes
// longer than reading a small score.
#pragma once

#include <zip.h>

namespace tessaro::musicxml {

// The libzip functions the compressed files use, each called through
// ZipLibrary's member of the same name.
#define TESSARO_LIBZIP_FUNCTIONS(X)                                                                                   \
    X(zip_close) X(zip_discard) X(zip_error_fini) X(zip_error_init) X(zip_error_strerror) X(zip_fclose)              \
    X(zip_file_add) X(zip_file_get_error) X(zip_file_set_mtime) X(zip_fopen_index) X(zip_fread) X(zip_get_name)      \
    X(zip_get_num_entries) X(zip_name_locate) X(zip_open_from_source) X(zip_set_file_compression)                   \
    X(zip_source_buffer) X(zip_source_buffer_create) X(zip_source_close) X(zip_source_free) X(zip_source_keep)       \
    X(zip_source_open) X(zip_source_read) X(zip_source_stat) X(zip_stat) X(zip_stat_index) X(zip_stat_init)         \
    X(zip_strerror)

struct ZipLibrary {
#define TESSARO_LIBZIP_MEMBER(name) decltype(&::name) name = nullptr;
    TESSARO_LIBZIP_FUNCTIONS(TESSARO_LIBZIP_MEMBER)
#undef TESSARO_LIBZIP_MEMBER
};

// The library, loaded on the first call (from any thread); throws
// FileError, naming the library, when it cannot be loaded.
const ZipLibrary& Zip();

}  // namespace tessaro::musicxml
