#include "runtime/program/shared_library.h"

#include <dlfcn.h>

namespace vtl::rt {

namespace {

std::string last_error() {
  const char* e = ::dlerror();
  return e != nullptr ? e : "unknown loader error";
}

}  // namespace

// The handle is given back on destruction, but the library stays mapped to
// the end of the process (RTLD_NODELETE): a library may leave behind what
// outlives the handle, such as the thread-key destructors and per-thread
// state the print service library keeps, which would otherwise point into
// unmapped code.
SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (handle_ == nullptr) error_ = last_error();
}

SharedLibrary::~SharedLibrary() {
  if (handle_ != nullptr) ::dlclose(handle_);
}

void* SharedLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  ::dlerror();  // a null symbol is told from a missing one by dlerror()
  void* p = ::dlsym(handle_, name);
  if (p == nullptr && error_.empty()) {
    const char* e = ::dlerror();
    error_ = e != nullptr ? e : std::string(name) + ": the symbol is null";
  }
  return p;
}

}  // namespace vtl::rt
