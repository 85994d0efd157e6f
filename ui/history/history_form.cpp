// historyform: the history form, which adds, changes or deletes one history
// entry.
#include <optional>
#include <string_view>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/console.h"
#include "runtime/screen/screen.h"
#include "store/driver.h"
#include "store/fields.h"
#include "ui/common/field_values.h"
#include "ui/common/form_support.h"
#include "ui/common/record_hold.h"
#include "ui/history/history.h"
#include "ui/history/history_screens.h"

namespace vtl::ui {

namespace {

namespace f = historyform_fields;
namespace keys = screen::keys;
namespace n = app::names;

constexpr std::string_view kFileLine = "The file: medhistory could not be updated";

class HistoryForm {
 public:
  HistoryForm() : file_(app::medhistory()), scr_(historyform_screen()) {}

  void run() {
    action_.clear();
    bind();
    app::checkopen(file_);
    app::checkopen(app::medcategory());
    request_ = start_request(scr_.console().key_code(), action_,
                             {"Add a new record", "View/Edit a record", "Delete THIS record"});
    if (request_ == kRequestAdd) store::clear_record(file_);
    hold_.emplace(file_, request_);
    if (hold_->go_back()) return;
    scr_.open();
    if (request_ == kRequestDelete) delete_mode(scr_, {f::kOk, f::kEsc});
    scr_.display();
    FormLoop{.form = scr_,
             .file = file_,
             .first = 1,
             .ok = f::kOk,
             .esc = f::kEsc,
             .act = [this] { return act(); },
             .before_accept = [this] { date_default(); },
             .on_event = [this](int completed, int) { return on_field(completed); },
             .on_ok = [this] { return references_exist(); },
             .view_only = hold_->view_only()}
        .run();
    scr_.close();
  }

 private:
  void bind() {
    scr_.bind(f::kAction, screen::text_value(action_));
    scr_.bind(f::kDate, record_long(file_, n::kMhfDate));
    scr_.bind(f::kMember, record_text(file_, n::kMhfPersonid));
    scr_.bind(f::kCategory, record_text(file_, n::kMhfMedcategory));
    scr_.bind(f::kWhat, record_text(file_, n::kMhfWhat));
    scr_.bind(f::kCost, screen::bcd_value(store::field(file_, n::kMhfCost).mutable_bytes(), 2));
    scr_.bind(f::kNotes, record_text(file_, n::kMhfNotes));
  }

  // A new entry shows today's date, and a blanked date becomes today's again.
  void date_default() {
    const store::FieldRef date = store::field(file_, n::kMhfDate);
    if (date.get_long() != 0) return;
    date.set_long(screen::today());
    scr_.display(f::kDate);
  }

  // The member and category are looked up (and their select lists run)
  // only when the user goes on from them: Shift+Tab, Up or a click on an
  // earlier field leaves them as typed, to be looked up when the form is
  // completed.
  bool on_field(int completed) {
    if ((completed == f::kMember || completed == f::kCategory) && scr_.next_field() <= completed) return false;
    if (completed == f::kMember) {
      selectperson(scr_, f::kMember);
      return true;
    }
    if (completed == f::kCategory) {
      category_left();
      return true;
    }
    return false;
  }

  void category_left() {
    store::FileDeclaration& category = app::medcategory();
    const store::FieldRef name = store::field(category, n::kMcfMedcat);
    name.set_string(store::field(file_, n::kMhfMedcategory).text());
    if (store::get(category, app::key(n::kMcfMedcatorder)) == store::err::kNone) {
      scr_.display();
    } else {
      name.set_string("");
      scr_.select(f::kCategory);
    }
    selectcategory(scr_, f::kCategory);
  }

  // Before an entry is written, its member and category must exist: a
  // field that holds a value no record has is completed first (its select
  // list runs); once a choice has been typed back, F10 follows it so that
  // the form goes on as the user asked. False: not yet.
  bool references_exist() {
    if (request_ != kRequestAdd && request_ != kRequestChange) return true;
    if (!exists(app::medperson(), n::kMpfPersonid, n::kMhfPersonid, n::kMpfNumberorder)) {
      scr_.select(f::kMember);
      if (selectperson(scr_, f::kMember)) scr_.console().push_key(keys::kF10);
      return false;
    }
    if (!exists(app::medcategory(), n::kMcfMedcat, n::kMhfMedcategory, n::kMcfMedcatorder)) {
      scr_.select(f::kCategory);
      if (selectcategory(scr_, f::kCategory)) scr_.console().push_key(keys::kF10);
      return false;
    }
    return true;
  }

  bool exists(store::FileDeclaration& file, std::string_view value, std::string_view entry_value,
              std::string_view key) {
    app::checkopen(file);
    return take_record_spelling(file, key, value, entry_value);
  }

  FormOutcome act() {
    store::ErrorCode e = store::err::kNone;
    switch (request_) {
      case kRequestAdd: e = store::add(file_); break;
      case kRequestChange: e = store::put(file_); break;
      case kRequestDelete: e = store::erase(file_); break;
      default: return FormOutcome::close;
    }
    if (e == store::err::kNone) return FormOutcome::close;
    return update_failed(scr_, request_, kFileLine, f::kEsc);
  }

  store::FileDeclaration& file_;
  screen::Screen scr_;
  ActionMessage action_;
  int request_ = kRequestNone;
  std::optional<RecordHold> hold_;
};

}  // namespace

void historyform() { HistoryForm().run(); }

}  // namespace vtl::ui
