/*
 * Fills one static table with libarchive's functions and hands that same table to each caller.
 */
#include "app/dbtool/archive_library.h"

#include "runtime/program/shared_library.h"

namespace vtl::dbtool {

const Archive* archive_library(std::string& error) {
  static const rt::LibraryTable<Archive> table("a backup archive", kArchiveSoname,
                                               [](rt::SharedLibrary& lib, Archive& api) {
// The name serves twice, as the symbol looked up and as the field it fills.
#define VTL_ARCHIVE_RESOLVE(name) lib.resolve(#name, api.name);
                                                 VTL_ARCHIVE_FUNCTIONS(VTL_ARCHIVE_RESOLVE)
#undef VTL_ARCHIVE_RESOLVE
                                               });
  return table.get(error);
}

}  // namespace vtl::dbtool
