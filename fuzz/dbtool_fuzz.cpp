// libFuzzer target of the data tool's load and dump: arbitrary bytes are
// loaded as JSON lines or CSV into a file of an in-memory folder, which is
// then dumped, the dump loaded into a second folder and dumped again.
// Nothing may crash; every row of the first dump must load again, and the
// second dump must equal the first (what load accepts, dump writes back
// exactly).
//
//   byte 0   bits 0-1: the file (0 MEDCATEGORY, 1 MEDHISTORY, 2 MEDPERSON,
//            3 MEDPERSON); bit 2: CSV instead of JSON lines
//   rest     the input of the first load
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "app/dbtool/commands.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/program/program_control.h"

namespace {

struct FatalStop {};

void install_handlers() {
  vtl::rt::set_fatal_handler([](int, std::string_view) { throw FatalStop{}; });
  vtl::rt::set_stop_handler([](std::string_view, int) { throw FatalStop{}; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool installed = (install_handlers(), true);
  (void)installed;
  if (size < 1) return 0;
  static const char* const kFiles[] = {"MEDCATEGORY", "MEDHISTORY", "MEDPERSON", "medperson"};
  const std::string file = kFiles[data[0] & 3];
  const vtl::dbtool::Format format = (data[0] & 4) ? vtl::dbtool::Format::Csv : vtl::dbtool::Format::Jsonl;

  vtl::rt::MemFileSystem fs;
  fs.make_directory("/a");
  fs.make_directory("/b");
  vtl::rt::ScopedFileSystem scoped(fs);
  std::ostringstream sink;
  std::istringstream input(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  if (vtl::dbtool::load_command("/a", file, format, input, sink, sink) == vtl::dbtool::kExitFailed)
    return 0;  // nothing usable in the input (a bad CSV header, say)

  std::ostringstream first, second;
  if (vtl::dbtool::dump_command("/a", file, std::nullopt, format, first, sink) != vtl::dbtool::kExitOk)
    __builtin_trap();  // what load added must dump
  std::istringstream again(first.str());
  if (vtl::dbtool::load_command("/b", file, format, again, sink, sink) != vtl::dbtool::kExitOk)
    __builtin_trap();  // every dumped row loads
  if (vtl::dbtool::dump_command("/b", file, std::nullopt, format, second, sink) != vtl::dbtool::kExitOk ||
      first.str() != second.str())
    __builtin_trap();  // and dumps the same
  return 0;
}
