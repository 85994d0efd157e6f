#include "app/menu/program.h"

#include <iostream>

namespace vtl::app {

int run_program(const char*) {
  std::cout << "Vitalogue Health Files 1.1: the full-screen program is not built yet.\n";
  return 0;
}

}  // namespace vtl::app
