// medcatform: the category form, which adds, changes or deletes one
// category name.
#include <optional>
#include <string_view>

#include "core/access_mode.h"
#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/category/categories.h"
#include "ui/category/category_screens.h"
#include "ui/common/form_support.h"
#include "ui/common/record_hold.h"
#include "ui/common/restricted_delete.h"
#include "ui/common/wait_box.h"
#include "ui/related/related_records.h"

namespace vtl::ui {

namespace {

namespace f = medcatform_fields;

// Shown in the error box of every failed write, whether the request was add, change or delete.
constexpr std::string_view kFileLine = "The file: medcategory could not be updated";

// One object serves one call of the form. The request read from the key code picks the write that
// act performs, and hold_ and saved_name_ are set from it in start_request, before the screen
// opens.
class CategoryForm {
 public:
  CategoryForm() : file_(app::medcategory()), scr_(medcatform_screen()) {}

  void run() {
    action_.clear();
    scr_.bind(f::kAction, screen::text_value(action_));
    // The entry works directly on the record buffer's bytes, so typing changes the record itself
    // and the old name survives only in saved_name_.
    scr_.bind(f::kName, screen::text_value(name_field().mutable_bytes()));
    app::checkopen(file_);
    start_request();
    // start_request fills hold_ for every request, so it must run before this dereference. The
    // screen is not open yet, so returning here leaves nothing to close.
    if (hold_->go_back()) return;
    scr_.open();
    if (request_ == kRequestDelete) delete_mode(scr_, {f::kOk, f::kEsc});
    scr_.display();
    FormLoop{.form = scr_, .file = file_, .first = f::kName, .ok = f::kOk, .esc = f::kEsc,
             .act = [this] { return act(); }, .view_only = hold_->view_only()}
        .run();
    scr_.close();
  }

 private:
  store::FieldRef name_field() { return store::field(file_, app::names::kMcfMedcat); }

  void start_request() {
    request_ = ui::start_request(scr_.console().key_code(), action_,
                                 {"Add a new record", "View / Edit record", "Delete THIS record"});
    if (request_ == kRequestAdd) store::clear_record(file_);
    hold_.emplace(file_, request_);
    if (request_ == kRequestChange || request_ == kRequestDelete) {
      // Copied before the screen can accept typing, because the entry overwrites the same buffer.
      // Add has no earlier name and needs no history file.
      saved_name_ = name_field().text();
      app::checkopen(app::medhistory());
    }
  }

  FormOutcome act() {
    switch (request_) {
      case kRequestAdd: return add();
      case kRequestChange: return change();
      case kRequestDelete: return erase();
      default: return FormOutcome::close;
    }
  }

  FormOutcome failed(int request) { return update_failed(scr_, request, kFileLine, f::kEsc); }

  FormOutcome add() {
    if (store::add(file_) == store::err::kNone) return FormOutcome::close;
    return failed(kRequestAdd);
  }

  // The change renames the category in every history entry that uses the
  // old name and writes the category, in one transaction.
  FormOutcome change() {
    WaitBox wait;
    // With "Cat 01" retyped as "Cat 02", saved_name_ supplies the old name and the record buffer
    // the new one. The category write is passed in as a callback, so the helper decides when it
    // runs relative to the renames.
    const ChangeOutcome out = change_with_references(category_rule(), saved_name_.view(), name_field().text(),
                                                     [this] { return store::put(file_); },
                                                     [&wait] { return wait.keep_waiting(); });
    wait.close();
    show_boxes(out.boxes);
    switch (out.end) {
      case ChangeEnd::done: return FormOutcome::close;
      case ChangeEnd::not_started:
      case ChangeEnd::rename_failed:
        // Neither outcome wrote the category, so the form stays open with Esc as the way out.
        only_esc(scr_, f::kEsc);
        return FormOutcome::stay;
      case ChangeEnd::final_write_failed:
        // The category write failed but the rollback reported no error: the form closes without a
        // current record, which tells the caller that nothing was written. If the rollback failed
        // as well, the error is shown and the form stays.
        if (out.after_rollback == store::err::kNone) {
          leave_no_current_record(file_);
          return FormOutcome::close;
        }
        return failed(kRequestChange);
    }
    return FormOutcome::stay;
  }

  // A category that any history entry uses is not deleted.
  FormOutcome erase() {
    // The callback is the delete proper; the rule and the name are handed over so that the check
    // for history entries can come first.
    return restricted_delete(scr_, f::kEsc, category_rule(), name_field().text(), [this] {
      if (store::erase(file_) == store::err::kNone) return FormOutcome::close;
      return failed(kRequestDelete);
    });
  }

  store::FileDeclaration& file_;
  screen::Screen scr_;
  ActionMessage action_;
  int request_ = kRequestNone;
  // Optional because the hold needs the request, which is known only once start_request has read
  // the key code.
  std::optional<RecordHold> hold_;
  rt::FixedString<18> saved_name_;  // the name the record had when the form opened
};

}  // namespace

void medcatform() { CategoryForm().run(); }

}  // namespace vtl::ui
