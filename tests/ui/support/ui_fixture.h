// Common ground of the screen tests: the data files on an in-memory file
// system, a console over the virtual backend, and helpers to fill and read
// the files.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "runtime/fs/file_services.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/screen/console.h"
#include "runtime/screen/virtual_backend.h"
#include "store/declarations.h"

namespace vtl::ui::testing {

class UiTest : public ::testing::Test {
 protected:
  UiTest();
  ~UiTest() override;

  // Creates and opens a file (empty).
  void open_empty(store::FileDeclaration& file);
  // Adds categories with these names (MEDCATEGORY open).
  void add_categories(const std::vector<std::string>& names);
  // Adds a member (MEDPERSON open); the other fields stay blank.
  void add_member(std::string_view last, std::string_view first, std::string_view id,
                  std::int32_t dob = 70496);
  // Every category name in key order (trailing blanks removed).
  std::vector<std::string> stored_categories();
  // Runs `fn` when the next key is asked for, keeping what is shown then.
  void look(screen::Snapshot& into);

  rt::MemFileSystem fs_;
  rt::ScopedFileSystem scoped_{fs_};
  screen::VirtualBackend vb_;
  screen::Console console_{vb_};
};

// "Cat 01", "Cat 02", ...
std::vector<std::string> numbered(std::string_view prefix, int count);

}  // namespace vtl::ui::testing
