/*
 * Shows one category record and writes it according to the key code found on entry: add, change or
 * delete. The name entry is bound to the record buffer, so the buffer already holds what was typed
 * when the write is made. The loop accepts fields until the screen reports no next field, and only
 * then calls act; a failed write keeps the form open with just Esc usable.
 */
#include <string_view>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/category/categories.h"
#include "ui/category/category_screens.h"
#include "ui/common/form_support.h"

namespace vtl::ui {

namespace {

namespace f = medcatform_fields;
namespace keys = screen::keys;

constexpr std::string_view kFileLine = "The file: medcategory could not be updated";

// What the form does once its screen has been completed.
enum class Outcome { close, stay };

class CategoryForm {
 public:
  CategoryForm() : file_(app::medcategory()), scr_(medcatform_screen()) {}

  void run() {
    action_.clear();
    scr_.bind(f::kAction, screen::text_value(action_));
    scr_.bind(f::kName, screen::text_value(name_field().mutable_bytes()));
    app::checkopen(file_);
    start_request();
    scr_.open();
    if (request_ == kRequestDelete) {
      // Everything from field 1 to the last is switched off and then the two buttons are switched
      // on again, so the name is shown but cannot be edited before the delete.
      scr_.disable(1, scr_.last_field());
      scr_.enable(f::kOk, f::kEsc);
    }
    scr_.display();
    for (;;) {
      // Zero means the screen has been completed, and this is the one place where the record is
      // written. A failed write returns stay, and the loop goes on.
      if (scr_.next_field() == 0) {
        if (act() == Outcome::close) break;
        continue;
      }
      scr_.accept();
      const int completed = scr_.completed();
      // Esc pressed in another field is turned into a press of the Esc button: the button is
      // selected and an Enter is queued for the next pass. The test on completed keeps Esc on the
      // button itself from being redirected again.
      if (scr_.console().key_code() == keys::kEsc && completed != f::kEsc) {
        scr_.select(f::kEsc);
        scr_.console().push_key(keys::kEnter);
        continue;
      }
      if (completed == f::kOk) {
        // OK writes nothing here; the write waits until next_field returns 0.
        scr_.select(f::kName);
        scr_.select(0);
      } else if (completed == f::kEsc) {
        // Leaving by Esc drops the current record, by which the caller can tell that nothing was
        // written.
        leave_no_current_record(file_);
        break;
      }
    }
    scr_.close();
  }

 private:
  store::FieldRef name_field() { return store::field(file_, app::names::kMcfMedcat); }

  void start_request() {
    request_ = request_from_key(scr_.console().key_code());
    switch (request_) {
      case kRequestAdd:
        action_ = centred_action("Add a new record");
        store::clear_record(file_);
        break;
      case kRequestChange: action_ = centred_action("View / Edit record"); break;
      case kRequestDelete: action_ = centred_action("Delete THIS record"); break;
      default: break;
    }
    if (request_ == kRequestChange || request_ == kRequestDelete) {
      saved_name_ = name_field().text();
      app::checkopen(app::medhistory());
    }
  }

  Outcome act() {
    switch (request_) {
      case kRequestAdd: return add();
      case kRequestChange: return change();
      case kRequestDelete: return erase();
      // A key code that stands for no request closes the form without a write.
      default: return Outcome::close;
    }
  }

  Outcome failed(int request) {
    update_error_box(request, kFileLine);
    only_esc(scr_, f::kEsc);
    return Outcome::stay;
  }

  Outcome add() {
    if (store::add(file_) == store::err::kNone) return Outcome::close;
    return failed(kRequestAdd);
  }

  // The change writes the category record.
  Outcome change() {
    if (store::put(file_) == store::err::kNone) return Outcome::close;
    return failed(kRequestChange);
  }

  // The delete removes the category record.
  Outcome erase() {
    if (store::erase(file_) == store::err::kNone) return Outcome::close;
    return failed(kRequestDelete);
  }

  store::FileDeclaration& file_;
  screen::Screen scr_;
  ActionMessage action_;
  int request_ = kRequestNone;
  rt::FixedString<18> saved_name_;  // the name the record had when the form opened
};

}  // namespace

void medcatform() { CategoryForm().run(); }

}  // namespace vtl::ui
