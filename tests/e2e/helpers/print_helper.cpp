// The end-to-end tests' printer: a private print service with a raw queue
// "vtlraw" (the default destination) whose printer is a listener keeping
// every byte. Run as a coprocess:
//
//   print_helper           prints "CUPS_SERVER=<socket>" once it is ready,
//                          then reads commands, one a line:
//   save FILE              writes the bytes received so far to FILE, "saved"
//   wait N FILE            waits until N bytes came (120 s at most), saves
//   clear                  forgets the bytes received so far, "done"
//   disable | enable       stops or starts the queue, "done"
//   quit (or end of input) stops everything
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "../../runtime/device/support/print_service.h"

int main() {
  vtl::test::PrintService service;
  vtl::test::ByteSink sink;
  if (!service.ok() || sink.port() == 0 || !service.add_queue("vtlraw", sink.port(), true)) {
    std::cout << "FAILED " << service.error() << std::endl;
    return 1;
  }
  std::cout << "CUPS_SERVER=" << std::getenv("CUPS_SERVER") << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    std::istringstream in(line);
    std::string cmd, file;
    std::size_t n = 0;
    in >> cmd;
    if (cmd == "save" || cmd == "wait") {
      if (cmd == "wait") in >> n;
      in >> file;
      std::ofstream(file, std::ios::binary) << sink.wait_for(n, cmd == "wait" ? 120 : 0);
      std::cout << "saved" << std::endl;
    } else if (cmd == "clear") {
      sink.clear();
      std::cout << "done" << std::endl;
    } else if (cmd == "disable" || cmd == "enable") {
      service.run(std::string(cmd == "disable" ? "cupsdisable" : "cupsenable") + " vtlraw");
      std::cout << "done" << std::endl;
    } else if (cmd == "quit") {
      break;
    }
  }
  return 0;
}
