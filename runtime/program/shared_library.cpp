#include "runtime/program/shared_library.h"

#include <dlfcn.h>

namespace vtl::rt {

namespace {

std::string last_error() {
  const char* e = ::dlerror();
  return e != nullptr ? e : "unknown loader error";
}

}  // namespace

SharedLibrary::SharedLibrary(const char* soname) {
  handle_ = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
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
