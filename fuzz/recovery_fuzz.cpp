// libFuzzer target of the transaction recovery: a sound data set (the three
// files with a few records each, made once) lies in a folder of an
// in-memory file system, and the input gives the transaction file and the
// logs a stopped program would have left beside it. The recovery the
// program's start runs, then OPEN of every file (which recovers a log of
// its own) and the verify walk, may refuse or stop (a rollback that cannot
// complete stops the program: the handlers below turn that into an
// exception caught here), but never crash, hang or read out of bounds.
//
//   byte 0   bit 3: the transaction file (.TR$) is given; bits 0-2: a log
//            (.LOG) of MEDCATEGORY, MEDHISTORY, MEDPERSON is given
//   then     for each file given, in that order (.TR$ first): 4 bytes of
//            length, little-endian, and the file's bytes (fuzz/fuzz_input.h)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/dictionary.h"
#include "core/unfinished_transaction.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/seed_files.h"
#include "fuzz/walks.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/program/program_control.h"
#include "store/driver.h"
#include "store/file_names.h"
#include "store/share/transaction_log.h"

namespace {

using namespace vtl;

struct FatalStop {
  int code;
};

void install_handlers() {
  rt::set_fatal_handler([](int code, std::string_view) { throw FatalStop{code}; });
  rt::set_stop_handler([](std::string_view, int code) { throw FatalStop{code}; });
  rt::set_end_handler([](int code) { throw FatalStop{code}; });
}

// The program stops: its memory forgets the transaction and its files.
void forget_everything() {
  store::txlog::abandon();
  for (store::FileDeclaration* f : app::all_files()) fuzz::close_after(*f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (install_handlers(), true);
  (void)installed;
  static const std::vector<fuzz::FuzzFile> sound = fuzz::sound_data_set();
  if (size < 1) return 0;

  std::vector<std::string> names;
  if ((data[0] & 8) != 0) names.push_back(fuzz::transaction_file_name());
  const auto files = app::all_files();
  for (std::size_t i = 0; i < files.size(); ++i)
    if ((data[0] & (1u << i)) != 0) names.push_back(fuzz::log_file_name(*files[i]));
  const std::vector<fuzz::FuzzFile> left = fuzz::split_named(std::move(names), {data + 1, size - 1});

  rt::MemFileSystem fs;
  fs.make_directory(fuzz::kSetFolder);
  for (const fuzz::FuzzFile& f : sound) fs.add_file(f.name, f.bytes);
  for (const fuzz::FuzzFile& f : left) fs.add_file(f.name, f.bytes);
  rt::ScopedFileSystem scoped(fs);
  store::set_data_directory(fuzz::kSetFolder);
  try {
    app::recover_unfinished_transaction();
  } catch (const FatalStop&) {
  }
  forget_everything();
  for (store::FileDeclaration* f : files) {
    try {
      if (store::open(*f) == store::err::kNone) store::close(*f);
    } catch (const FatalStop&) {
    }
    forget_everything();
    try {
      fuzz::verify_walk(*f, fs);
    } catch (const FatalStop&) {
    }
    forget_everything();
  }
  store::set_data_directory("");
  return 0;
}
