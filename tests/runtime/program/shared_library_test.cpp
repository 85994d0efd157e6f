/*
 * Loads a small function table from the C library and checks both the working call and the error
 * texts. One helper builds the table for a given library and second symbol, so the three cases
 * differ in just those names.
 */
#include "runtime/program/shared_library.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace vtl::rt {
namespace {

struct StringFunctions {
  decltype(&::strlen) strlen;
  decltype(&::strlen) missing;
};

LibraryTable<StringFunctions> table_of(const char* soname, const char* second) {
  return LibraryTable<StringFunctions>("counting", soname, [&](SharedLibrary& lib, StringFunctions& api) {
    lib.resolve("strlen", api.strlen);
    lib.resolve(second, api.missing);
  });
}

TEST(SharedLibrary, ResolvedFunctionsWorkAndMissingLibrariesOrSymbolsAreErrorsNamingThem) {
  {
    const auto table = table_of("libc.so.6", "strlen");
    std::string error;
    const StringFunctions* api = table.get(error);
    ASSERT_NE(api, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(api->strlen("four"), 4u);
  }
  {
    const auto table = table_of("libvtl-no-such-library.so.7", "strlen");
    std::string error;
    EXPECT_EQ(table.get(error), nullptr);
    // rfind from position 0 tests for a prefix; the loader's own reason follows it.
    EXPECT_EQ(error.rfind("counting needs libvtl-no-such-library.so.7, which could not be loaded: ", 0), 0u) << error;
    EXPECT_NE(error.find("cannot open shared object file"), std::string::npos) << error;
  }
  {
    // One missing symbol makes the whole table unavailable, although strlen is found in the same
    // library.
    const auto table = table_of("libc.so.6", "vtl_no_such_function");
    std::string error;
    EXPECT_EQ(table.get(error), nullptr);
    EXPECT_EQ(error.rfind("counting needs libc.so.6, which could not be loaded: ", 0), 0u) << error;
    EXPECT_NE(error.find("vtl_no_such_function"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace vtl::rt
