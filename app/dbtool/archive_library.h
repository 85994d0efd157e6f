// The functions of the archive library that backups and restores use,
// loaded the first time a run writes or reads an archive: the other runs of
// the program never map it or the compressors it brings.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace vtl::dbtool {

inline constexpr const char* kArchiveSoname = "libarchive.so.13";

// Every function the archive reader and writer call, named once.
#define VTL_ARCHIVE_FUNCTIONS(X)                                                                     \
  X(archive_entry_clear) X(archive_entry_filetype) X(archive_entry_free) X(archive_entry_new)        \
  X(archive_entry_pathname) X(archive_entry_set_filetype) X(archive_entry_set_mtime)                 \
  X(archive_entry_set_pathname) X(archive_entry_set_perm) X(archive_entry_set_size)                  \
  X(archive_entry_size) X(archive_entry_size_is_set) X(archive_error_string) X(archive_read_data)    \
  X(archive_read_free) X(archive_read_new) X(archive_read_next_header) X(archive_read_open)          \
  X(archive_read_support_filter_gzip) X(archive_read_support_format_tar) X(archive_set_error)        \
  X(archive_write_add_filter_gzip) X(archive_write_close) X(archive_write_data) X(archive_write_free) \
  X(archive_write_header) X(archive_write_new) X(archive_write_open)                                 \
  X(archive_write_set_bytes_in_last_block) X(archive_write_set_format_pax_restricted)

struct Archive {
#define VTL_ARCHIVE_POINTER(name) decltype(&::name) name;
  VTL_ARCHIVE_FUNCTIONS(VTL_ARCHIVE_POINTER)
#undef VTL_ARCHIVE_POINTER
};

// The loaded functions, or nullptr with `error` naming the library and the
// loader's reason. Loaded once per process; a failure is kept as well.
const Archive* archive_library(std::string& error);

}  // namespace vtl::dbtool
