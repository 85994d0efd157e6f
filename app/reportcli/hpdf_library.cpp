/*
 * Resolves the functions listed in VTL_HPDF_FUNCTIONS into one static table, which every later
 * call shares along with its load result.
 */
#include "app/reportcli/hpdf_library.h"

#include "runtime/program/shared_library.h"

namespace vtl::reportcli {

const Hpdf* hpdf_library(std::string& error) {
  static const rt::LibraryTable<Hpdf> table("PDF output", kHpdfSoname, [](rt::SharedLibrary& lib, Hpdf& api) {
#define VTL_HPDF_RESOLVE(name) lib.resolve(#name, api.name);
    VTL_HPDF_FUNCTIONS(VTL_HPDF_RESOLVE)
#undef VTL_HPDF_RESOLVE
  });
  return table.get(error);
}

}  // namespace vtl::reportcli
