/*
 * Loads libsodium on first use and keeps the outcome, function table or error text, in one static
 * that sodium_ready() and sodium() read, so a failure lasts for the rest of the process.
 */
#include "app/dbtool/sodium_library.h"

#include <string.h>  // explicit_bzero

#include "runtime/program/shared_library.h"

namespace vtl::dbtool {

namespace {

const Sodium* load(std::string& error) {
  static const rt::LibraryTable<Sodium> table("making or reading a backup", kSodiumSoname,
                                              [](rt::SharedLibrary& lib, Sodium& api) {
// The list that declares the struct's pointers also drives these lookups, so a function added to
// it is resolved without a change here.
#define VTL_SODIUM_RESOLVE(name) lib.resolve(#name, api.name);
                                                VTL_SODIUM_FUNCTIONS(VTL_SODIUM_RESOLVE)
#undef VTL_SODIUM_RESOLVE
                                              });
  return table.get(error);
}

struct Started {
  const Sodium* api = nullptr;
  std::string error;
};

const Started& started() {
  static const Started s = [] {
    Started r;
    r.api = load(r.error);
    // sodium_init returns 1 when the library was already started, so only a negative value is a
    // failure.
    if (r.api != nullptr && r.api->sodium_init() < 0) {
      r.api = nullptr;
      r.error = std::string(kSodiumSoname) + " could not be started";
    }
    return r;
  }();
  return s;
}

}  // namespace

bool sodium_ready(std::string& error) {
  const Started& s = started();
  if (s.api == nullptr) error = s.error;
  return s.api != nullptr;
}

bool sodium_ready() { return started().api != nullptr; }

const Sodium& sodium() { return *started().api; }

void wipe(void* bytes, std::size_t size) {
  if (size != 0) ::explicit_bzero(bytes, size);
}

}  // namespace vtl::dbtool
