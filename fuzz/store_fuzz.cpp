// libFuzzer target: arbitrary bytes become the data file, key files and
// memo file of one declaration (fuzz/fuzz_input.h) in an in-memory file
// system; the store then opens them, walks every key forwards and
// backwards, reads records by number and in record order, and the verify
// walk checks every file; with the top bit of the first byte set, records
// are also changed, deleted and added. None of it may crash, hang, loop or read out of
// bounds. A fatal stop of the store (its fatal-error window) is an allowed
// outcome: the handlers below turn it into an exception caught here.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/walks.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/program/program_control.h"

namespace {

struct FatalStop {
  int code;
};

void install_handlers() {
  vtl::rt::set_fatal_handler([](int code, std::string_view) { throw FatalStop{code}; });
  vtl::rt::set_stop_handler([](std::string_view, int code) { throw FatalStop{code}; });
  vtl::rt::set_end_handler([](int code) { throw FatalStop{code}; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (install_handlers(), true);
  (void)installed;
  if (size < 1) return 0;
  vtl::store::FileDeclaration& decl = vtl::fuzz::declaration_for(data[0]);
  const auto files = vtl::fuzz::split_input(decl, {data + 1, size - 1});

  vtl::rt::MemFileSystem fs;
  for (const vtl::fuzz::FuzzFile& f : files) fs.add_file(f.name, f.bytes);
  vtl::rt::ScopedFileSystem scoped(fs);
  try {
    vtl::fuzz::exercise_operations(decl, files);
  } catch (const FatalStop&) {
  }
  vtl::fuzz::close_after(decl);
  if (data[0] >= 0x80) {
    try {
      vtl::fuzz::exercise_writes(decl, files);
    } catch (const FatalStop&) {
    }
    vtl::fuzz::close_after(decl);
  }
  try {
    vtl::fuzz::verify_walk(decl, fs);
  } catch (const FatalStop&) {
  }
  return 0;
}
