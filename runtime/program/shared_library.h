// A shared library opened at run time by its soname, for the features that
// only some runs need (printing, backups, PDF output): the program starts
// without mapping them, and a run that needs one loads it then.
//
//   SharedLibrary lib("libz.so.1");
//   decltype(&::zlibVersion) version = nullptr;
//   lib.resolve("zlibVersion", version);
//   if (!lib.ok()) ... lib.error() is the loader's reason ...
//
// Each library the program uses this way has one table of its functions
// (see LibraryTable below), loaded once per process on first use.
#pragma once

#include <string>

namespace vtl::rt {

class SharedLibrary {
 public:
  // Opens the library with every symbol bound now and none of them made
  // visible to other libraries; once opened it stays mapped until the
  // process ends. A failure is kept in error().
  explicit SharedLibrary(const char* soname);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Looks up `name` and stores it in `fn` (nullptr when missing). The first
  // failure, of the open or of a look-up, stays in error().
  template <class Fn>
  void resolve(const char* name, Fn*& fn) {
    fn = reinterpret_cast<Fn*>(symbol(name));
  }

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  void* symbol(const char* name);

  void* handle_ = nullptr;
  std::string error_;
};

// A loaded library and its table of functions `Api`, a struct of function
// pointers filled by `bind(library, api)`. `purpose` names the feature for
// the error ("printing needs libcups.so.2, which could not be loaded: ...").
template <class Api>
class LibraryTable {
 public:
  template <class Bind>
  LibraryTable(const char* purpose, const char* soname, Bind bind) : library_(soname) {
    if (library_.ok()) bind(library_, api_);
    if (!library_.ok())
      error_ = std::string(purpose) + " needs " + soname + ", which could not be loaded: " + library_.error();
  }

  // The functions, or nullptr with `error` set to why they cannot be used.
  const Api* get(std::string& error) const {
    if (!error_.empty()) {
      error = error_;
      return nullptr;
    }
    return &api_;
  }

 private:
  SharedLibrary library_;
  Api api_{};
  std::string error_;
};

}  // namespace vtl::rt
