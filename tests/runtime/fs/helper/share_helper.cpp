// A second process for the sharing tests: holds files open and region locks
// on request. Commands, one a line on standard input, each answered by one
// line with a DOS error number on standard output:
//   open ID PATH MODE      open PATH with MODE (hex) as handle ID
//   create ID PATH MODE
//   lock ID OFFSET LENGTH
//   unlock ID OFFSET LENGTH
//   close ID
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "runtime/fs/host_file_system.h"

int main() {
  vtl::rt::HostFileSystem fs;
  std::map<int, std::unique_ptr<vtl::rt::File>> files;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string cmd, path;
    int id = 0;
    in >> cmd >> id;
    vtl::rt::DosError result = vtl::rt::dos::kInvalidFunction;  // an unknown command
    if (cmd == "open" || cmd == "create") {
      unsigned mode = 0;
      in >> path >> std::hex >> mode;
      std::unique_ptr<vtl::rt::File> f;
      result = cmd == "open" ? fs.open(path, static_cast<std::uint8_t>(mode), f)
                             : fs.create(path, static_cast<std::uint8_t>(mode), f);
      if (!result) files[id] = std::move(f);
    } else if (cmd == "lock" || cmd == "unlock") {
      std::uint64_t offset = 0, length = 0;
      in >> offset >> length;
      auto it = files.find(id);
      result = it == files.end() ? vtl::rt::dos::kInvalidHandle
               : cmd == "lock"   ? it->second->lock_region(offset, length)
                                 : it->second->unlock_region(offset, length);
    } else if (cmd == "close") {
      result = files.erase(id) == 1 ? vtl::rt::dos::kOk : vtl::rt::dos::kInvalidHandle;
    }
    std::cout << result.number() << std::endl;
  }
  return 0;
}
