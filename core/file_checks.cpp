#include "core/file_checks.h"

#include <string>

#include "core/access_mode.h"
#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/program/program_control.h"
#include "runtime/screen/console.h"
#include "runtime/screen/program_windows.h"
#include "runtime/types/fixed_string.h"
#include "store/errors.h"

namespace vtl::app {

namespace {

using store::Op;

class Checker {
 public:
  Checker(const DriverEntry& driver, store::FileDeclaration& file) : driver_(driver), file_(file) {}

  // At start-up: the file is taken when it opens as it stands. Held for
  // writing by another program, it is refused at once (this program came
  // second); anything else (missing, damaged, keys to rebuild) is left to
  // the checkopen of the procedure that first uses the file.
  void take_at_start() {
    if (read_only()) return;
    starting_ = true;
    call(Op::Open, write_open_mode());
    const store::ErrorCode e = store::error_code();
    if ((e == store::err::kAccessDenied || e == store::err::kSharingViolation) && written_elsewhere()) {
      held_by_writer_ = true;
      general_failure();
    }
    store::clear_error();
  }

  void run() {
    if (read_only()) return run_read_only();
    call(Op::Open, write_open_mode());
    switch (store::error_code()) {
      case store::err::kNone:
      case store::err::kFileAlreadyOpen:
        return;
      case store::err::kAccessDenied:
      case store::err::kSharingViolation:
        held_by_writer_ = written_elsewhere();
        break;
      case store::err::kFileNotFound:
        call(Op::Create);
        call(Op::Open, write_open_mode());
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
  // For OPEN, number is the access mode; operations without one get 0.
  store::DriverResult call(Op op, std::int64_t number = 0) {
    store::DriverArgs args;
    args.number = number;
    return driver_(op, file_, args);
  }
  // NAME leaves the current error as it is.
  std::string name() { return call(Op::Name).text; }

  // Beside a program that writes the files: nothing is created or rebuilt.
  void run_read_only() {
    call(Op::Open, kModeReadDenyNone);
    switch (store::error_code()) {
      case store::err::kNone:
      case store::err::kFileAlreadyOpen:
        return;
      case store::err::kInvalidRecordDeclaration:
        invalid_declaration();
      case store::err::kFileNotFound:
        // Nothing to read: the file stays closed, and what reads it finds
        // nothing.
        return;
      case store::err::kKeyFileMustBeRebuilt:
        cannot_mend(name() + " Key file is invalid", "It cannot be rebuilt with --read-only",
                    kExitKeysNotRebuilt);
      default:
        break;
    }
    general_failure();
  }

  [[noreturn]] void cannot_mend(const std::string& what, const std::string& why, int exit_code) {
    msgline1 = what;
    msgline2 = why;
    msgline3 = "Press OK to return to DOS";
    showmessage();
    rt::end_program(exit_code);
  }

  // Whether the refused file opens for reading beside others but not with
  // writers denied: then another program holds it for writing. The error
  // of the refused open is posted again afterwards.
  bool written_elsewhere() {
    const store::ErrorCode refused = store::error_code();
    const std::string file(store::error_file());
    bool writer = false;
    call(Op::Open, kModeReadDenyNone);
    if (store::error_code() == store::err::kNone) {
      call(Op::Close);
      call(Op::Open, kModeReadDenyWrite);
      writer = store::error_code() != store::err::kNone;
      if (!writer) call(Op::Close);
    }
    // A writer that lets others write beside it runs with --shared.
    if (writer) {
      call(Op::Open, kModeShared);
      writer_shares_ = store::error_code() == store::err::kNone;
      if (writer_shares_) call(Op::Close);
    }
    store::post_error(refused);
    store::set_error_file(file);
    return writer;
  }

  [[noreturn]] void invalid_declaration() {
    // NAME must not disturb the error here, since error_box_text reads it afterwards.
    const std::string what = "Error accessing: " + name();
    cannot_mend(what, store::error_box_text(), kExitInvalidDeclaration);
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
    call(Op::Open, write_open_mode());
  }

  [[noreturn]] void repair_refused() {
    cannot_mend(name() + " The file cannot be repaired", "while other stations are using it", kExitKeysNotRebuilt);
  }

  void general_failure() {
    const std::string cause = name() + " File could not be opened";
    if (held_by_writer_ && store::error_code() != store::err::kNone) {
      std::string text(rt::trim_right(stop_text(cause)));
      if (writer_shares_ && !shared())
        text += "\x0A\x0D" "Other stations share these files." "\x0A\x0D"
                "To work beside them, start vitalogue" "\x0A\x0D" "with --shared." "\x0A\x0D";
      else if (shared())
        text += "\x0A\x0D" "Another program is writing these files" "\x0A\x0D"
                "without --shared. To share them, leave it" "\x0A\x0D"
                "and start every program with --shared." "\x0A\x0D";
      else if (starting_)
        text += "\x0A\x0D" "Another program is writing these files." "\x0A\x0D"
                "To read them beside it, start vitalogue" "\x0A\x0D" "with --read-only." "\x0A\x0D";
      else
        text += "\x0A\x0D" "Another program took this file for writing" "\x0A\x0D"
                "after this one started; what was saved here" "\x0A\x0D"
                "is kept. Leave the other program, then" "\x0A\x0D" "start vitalogue again." "\x0A\x0D";
      screen::show_stop_window(screen::Console::current(), text);
      rt::end_program(kExitFileUnusable);
    }
    if (reporterror(cause)) rt::end_program(kExitFileUnusable);
  }

  const DriverEntry& driver_;
  store::FileDeclaration& file_;
  bool held_by_writer_ = false;
  bool writer_shares_ = false;
  bool starting_ = false;
};

}  // namespace

void checkopen(const DriverEntry& driver, store::FileDeclaration& file) {
  Checker(driver, file).run();
}

namespace {

const DriverEntry& store_entry() {
  static const DriverEntry entry = [](Op op, store::FileDeclaration& f,
                                      const store::DriverArgs& args) {
    return store::file_driver(op, f, args);
  };
  return entry;
}

}  // namespace

void checkopen(store::FileDeclaration& file) { checkopen(store_entry(), file); }

void checkopen_at_start(const DriverEntry& driver, std::initializer_list<store::FileDeclaration*> files) {
  for (store::FileDeclaration* file : files) Checker(driver, *file).take_at_start();
}

void checkopen_at_start(std::initializer_list<store::FileDeclaration*> files) {
  checkopen_at_start(store_entry(), files);
}

}  // namespace vtl::app
