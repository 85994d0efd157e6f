// Helpers of the data file, memo, driver and model tests: an in-memory
// disk for every test, fatal errors that throw, a fixed clock, and short
// ways to fill the three files' record buffers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/dictionary.h"
#include "runtime/clock/clock.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/program/program_control.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/ops/operations.h"

namespace vtl::store::testing {

// A fatal condition of the store, thrown by the test's fatal handler.
struct Fatal {
  int code;
};

// Fixed "now" of every test: 1 May 1994, 10:20:30.40.
inline constexpr std::int32_t kToday = 70496 + 120;
inline constexpr std::int32_t kNow = ((10 * 60 + 20) * 60 + 30) * 100 + 40;

// Installs the disk (an in-memory one unless given), the clock and the
// fatal handler; closes every file left open at the end.
class StoreEnvironment {
 public:
  explicit StoreEnvironment(rt::FileSystem* fs = nullptr)
      : use_(fs != nullptr ? *fs : mem_) {
    rt::set_fixed_today(kToday);
    rt::set_fixed_clock_time(kNow);
    previous_fatal_ = rt::set_fatal_handler([](int code, std::string_view) { throw Fatal{code}; });
    set_data_directory("");
  }
  ~StoreEnvironment() {
    // Whatever the test left open, of any declaration.
    const std::vector<OpenFileState*> still_open = ops::open_files();
    for (OpenFileState* s : still_open) close(*s->decl);
    rt::set_fatal_handler(previous_fatal_);
    rt::set_fixed_today(std::nullopt);
    rt::set_fixed_clock_time(std::nullopt);
  }
  StoreEnvironment(const StoreEnvironment&) = delete;
  StoreEnvironment& operator=(const StoreEnvironment&) = delete;

  rt::MemFileSystem& mem() { return mem_; }

 private:
  rt::MemFileSystem mem_;
  rt::ScopedFileSystem use_;
  rt::FatalHandler previous_fatal_;
};

inline std::vector<std::uint8_t> bytes_of(rt::MemFileSystem& fs, std::string_view path) {
  auto b = fs.contents(path);
  return b ? *b : std::vector<std::uint8_t>{};
}

inline void set_text(FileDeclaration& f, std::string_view field_name, std::string_view value) {
  field(f, field_name).set_string(value);
}
inline std::string text_of(FileDeclaration& f, std::string_view field_name) {
  return field(std::as_const(f), field_name).trimmed();
}

inline void person(std::string_view last, std::string_view first, std::string_view id,
                   std::string_view note = {}) {
  FileDeclaration& f = app::medperson();
  clear_record(f);
  set_text(f, app::names::kMpfLastname, last);
  set_text(f, app::names::kMpfFirstname, first);
  set_text(f, app::names::kMpfPersonid, id);
  MemoDeclaration& m = *f.memo();
  m.buffer.assign(m.length, ' ');
  m.buffer.replace(0, std::min(note.size(), m.buffer.size()), note.substr(0, m.buffer.size()));
}

inline void category(std::string_view name) {
  FileDeclaration& f = app::medcategory();
  clear_record(f);
  set_text(f, app::names::kMcfMedcat, name);
}

inline void history(std::string_view id, std::string_view cat, std::int32_t date,
                    std::string_view what = {}) {
  FileDeclaration& f = app::medhistory();
  clear_record(f);
  set_text(f, app::names::kMhfPersonid, id);
  set_text(f, app::names::kMhfMedcategory, cat);
  field(f, app::names::kMhfDate).set_long(date);
  set_text(f, app::names::kMhfWhat, what);
}

// Creates and opens a file (mode 0x22), failing the test on any error.
inline void create_and_open(FileDeclaration& f) {
  ASSERT_EQ(create(f), err::kNone);
  ASSERT_EQ(open(f), err::kNone);
}

}  // namespace vtl::store::testing
