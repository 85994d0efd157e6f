/*
 * Keeps one process-wide table of the print functions and fills each field by looking up the
 * function's own name from a shared list.
 */
#include "runtime/device/cups_library.h"

#include "runtime/program/shared_library.h"

namespace vtl::rt::device {

const Cups* cups_library(std::string& error) {
  static const LibraryTable<Cups> table("printing", kCupsSoname, [](SharedLibrary& lib, Cups& api) {
#define VTL_CUPS_RESOLVE(name) lib.resolve(#name, api.name);
    VTL_CUPS_FUNCTIONS(VTL_CUPS_RESOLVE)
#undef VTL_CUPS_RESOLVE
  });
  return table.get(error);
}

}  // namespace vtl::rt::device
