#include "core/file_checks.h"

#include <string>

#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/program/program_control.h"
#include "store/errors.h"

namespace vtl::app {

namespace {

using store::Op;

class Checker {
 public:
  Checker(const DriverEntry& driver, store::FileDeclaration& file) : driver_(driver), file_(file) {}

  void run() {
    call(Op::Open, kModeDenyWrite);
    switch (store::error_code()) {
      case store::err::kNone:
      case store::err::kFileAlreadyOpen:
        return;
      case store::err::kFileNotFound:
        call(Op::Create);
        call(Op::Open, kModeDenyWrite);
        if (store::error_code() == store::err::kNone) return;
        break;
      case store::err::kInvalidRecordDeclaration:
        invalid_declaration();
      case store::err::kKeyFileMustBeRebuilt:
        rebuild_keys();
        break;
      default:
        break;
    }
    general_failure();
  }

 private:
  store::DriverResult call(Op op, std::int64_t number = 0) {
    store::DriverArgs args;
    args.number = number;
    return driver_(op, file_, args);
  }
  // NAME leaves the current error as it is.
  std::string name() { return call(Op::Name).text; }

  [[noreturn]] void invalid_declaration() {
    msgline1 = "Error accessing: " + name();
    msgline2 = store::error_box_text();
    msgline3 = "Press OK to return to DOS";
    showmessage();
    rt::end_program(kExitInvalidDeclaration);
  }

  void rebuild_keys() {
    msgline1 = name() + " Key file is invalid";
    msgline3 = "Press OK to rebuild keyfile";
    showmessage();
    // Whether the exclusive open worked shows in BUILD: a file that another
    // station holds cannot be rebuilt.
    call(Op::Open, kModeDenyAll);
    call(Op::Build);
    if (store::error_code() != store::err::kNone) repair_refused();
    call(Op::Close);
    call(Op::Open, kModeDenyWrite);
  }

  [[noreturn]] void repair_refused() {
    msgline1 = name() + " The file cannot be repaired";
    msgline2 = "while other stations are using it";
    msgline3 = "Press OK to return to DOS";
    showmessage();
    rt::end_program(kExitKeysNotRebuilt);
  }

  void general_failure() {
    const std::string cause = name() + " File could not be opened";
    if (reporterror(cause)) rt::end_program(kExitFileUnusable);
  }

  const DriverEntry& driver_;
  store::FileDeclaration& file_;
};

}  // namespace

void checkopen(const DriverEntry& driver, store::FileDeclaration& file) {
  Checker(driver, file).run();
}

void checkopen(store::FileDeclaration& file) {
  static const DriverEntry entry = [](Op op, store::FileDeclaration& f,
                                      const store::DriverArgs& args) {
    return store::file_driver(op, f, args);
  };
  checkopen(entry, file);
}

}  // namespace vtl::app
