// personform: the first page of the family member form, and the add, change
// or delete of the member when the form is completed.
#include <optional>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/access_mode.h"
#include "core/dictionary.h"
#include "core/file_checks.h"
#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/screen/screen.h"
#include "runtime/types/fixed_string.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/fields.h"
#include "ui/common/field_values.h"
#include "ui/common/form_support.h"
#include "ui/common/record_hold.h"
#include "ui/common/restricted_delete.h"
#include "ui/common/wait_box.h"
#include "ui/person/person_screens.h"
#include "ui/person/persons.h"
#include "ui/related/related_records.h"

namespace vtl::ui {

namespace {

namespace f = personform_fields;
namespace keys = screen::keys;
namespace n = app::names;

constexpr std::string_view kFileLine = "The file: medperson could not be updated";
constexpr std::uint8_t kPageCount = 3;

// The third line of a duplicate-key box: "[ ", the names, " ]", each piece
// appended after the trailing blanks of the text so far are removed.
std::string key_field_list(std::initializer_list<std::string_view> names) {
  app::MessageLine line("[ ");
  auto append = [&line](std::string_view piece) {
    line = std::string(line.trimmed()) + std::string(piece);
  };
  for (std::string_view name : names) append(name);
  append(" ]");
  return line.str();
}

// After an ADD or PUT failed with a duplicate key: one box for each key that
// the record in the buffer duplicates. The failed write leaves no current
// record, so that the buffer is compared with every stored member (a
// current record would not count as a duplicate of itself).
void duplicate_key_boxes(store::FileDeclaration& file) {
  leave_no_current_record(file);
  auto box = [](std::string third) {
    app::msgline1 = "This record creates a duplicate key entry";
    app::msgline2 = "The unique key field(s) are listed below: ";
    app::msgline3 = third;
    app::showmessage();
  };
  if (store::duplicate(file, app::key(n::kMpfNameorder)))
    box(key_field_list({" mpf:lastname ", " mpf:firstname ", " mpf:personid "}));
  if (store::duplicate(file, app::key(n::kMpfNumberorder))) box(key_field_list({" mpf:personid "}));
}

class PersonForm {
 public:
  PersonForm() : file_(app::medperson()), scr_(personform_screen()) {}

  void run() {
    action_.clear();
    bind();
    app::checkopen(file_);
    page_ = 1;
    visited_second_ = 0;
    visited_third_ = 0;
    start_request();
    if (hold_->go_back()) return;
    scr_.open();
    if (request_ == kRequestDelete) delete_mode(scr_, {f::kOk, f::kEsc, f::kNextPage});
    scr_.display();
    FormLoop{.form = scr_,
             .file = file_,
             .first = 1,
             .ok = f::kOk,
             .esc = f::kEsc,
             .act = [this] { return act(); },
             .on_event = [this](int completed, int key) { return on_event(completed, key); },
             .on_ok = [this] {
               if (request_ != kRequestDelete) verify_pages();
               return true;
             },
             .view_only = hold_->view_only()}
        .run();
    scr_.close();
  }

 private:
  // The page keys and buttons; true when handled.
  bool on_event(int completed, int key) {
    if (key == keys::alt('2') || key == keys::alt('3')) {
      // Straight to the second or third page.
      page_ = key == keys::alt('2') ? 2 : 3;
      show_pages();
      return true;
    }
    if (completed == f::kNextPage) {
      ++page_;
      show_pages();
      return true;
    }
    return false;
  }

  void bind() {
    scr_.bind(f::kPage, screen::byte_value(page_));
    scr_.bind(f::kPageCount, screen::byte_value(page_count_));
    scr_.bind(f::kAction, screen::text_value(action_));
    scr_.bind(f::kFirstName, record_text(file_, n::kMpfFirstname));
    scr_.bind(f::kMidInitial, record_text(file_, n::kMpfMidini));
    scr_.bind(f::kLastName, record_text(file_, n::kMpfLastname));
    scr_.bind(f::kBirth, record_long(file_, n::kMpfDob));
    scr_.bind(f::kSocialSecurity, record_text(file_, n::kMpfPerssn));
    scr_.bind(f::kBloodType, record_text(file_, n::kMpfBloodtype));
    scr_.bind(f::kPersonId, record_text(file_, n::kMpfPersonid));
    scr_.bind(f::kParentGuard, record_text(file_, n::kMpfParentguard));
    scr_.bind(f::kPhone1, record_text(file_, n::kMpfEmergencytx1));
    scr_.bind(f::kPhone2, record_text(file_, n::kMpfEmergencytx2));
    scr_.bind(f::kInsuranceCo, record_text(file_, n::kMpfInsuranceco));
    scr_.bind(f::kPolicy, record_text(file_, n::kMpfInsurancenumber));
    scr_.bind(f::kMember, record_text(file_, n::kMpfInsmember));
  }

  void start_request() {
    request_ = ui::start_request(scr_.console().key_code(), action_,
                                 {"Add Family Member", "View / Edit record", "Delete THIS record"});
    if (request_ == kRequestAdd) clear_record_and_memo(file_);
    hold_.emplace(file_, request_);
    if (request_ == kRequestChange || request_ == kRequestDelete) {
      saved_id_ = store::field(file_, n::kMpfPersonid).text();
      record_ = store::pointer(file_);
      app::checkopen(app::medhistory());
    }
  }

  // Shows the pages from page_ on until a page sends the user back to the
  // first one.
  void show_pages() {
    while (page_ != 1) {
      if (page_ == 2) {
        visited_second_ = 1;
        secondpage(request_, page_, kPageCount, action_);
      } else {
        visited_third_ = 1;
        thirdpage(request_, page_, kPageCount, action_);
      }
    }
    scr_.display();
  }

  // Before the record is written, the pages the user has not looked at run
  // once in verify mode (each opens and closes at once).
  void verify_pages() {
    const int saved_request = request_;
    request_ = kRequestVerify;
    action_ = "Verify Required Field(s)";
    if (visited_second_ == 0) {
      page_ = 2;
      secondpage(request_, page_, kPageCount, action_);
    }
    if (visited_third_ == 0) {
      page_ = 3;
      thirdpage(request_, page_, kPageCount, action_);
    }
    page_ = 1;
    request_ = saved_request;
    scr_.display();
  }

  FormOutcome act() {
    switch (request_) {
      case kRequestAdd: return add();
      case kRequestChange: return change();
      case kRequestDelete: return erase();
      default: return FormOutcome::close;
    }
  }

  // A failed ADD or PUT: a duplicate key lets the user correct the entry,
  // any other error leaves only Esc.
  FormOutcome write_failed(int request) {
    if (store::error_code() == store::err::kCreatesDuplicateKey) {
      duplicate_key_boxes(file_);
      scr_.select(1);
      scr_.display();
      return FormOutcome::stay;
    }
    return update_failed(scr_, request, kFileLine, f::kEsc);
  }

  FormOutcome add() {
    if (store::add(file_) == store::err::kNone) return FormOutcome::close;
    return write_failed(kRequestAdd);
  }

  // The change passes a new ID on to every history entry of the member and
  // writes the member (record and note), in one transaction. A failed
  // write of the member is then reported as such, with its own error: a
  // duplicate key lets the user correct the entry.
  FormOutcome change() {
    WaitBox wait;
    const ChangeOutcome out =
        change_with_references(person_rule(), saved_id_.view(), store::field(file_, n::kMpfPersonid).text(),
                               [this] { return put_member(); }, [&wait] { return wait.keep_waiting(); });
    wait.close();
    show_boxes(out.boxes);
    switch (out.end) {
      case ChangeEnd::done: return FormOutcome::close;
      case ChangeEnd::not_started:
      case ChangeEnd::rename_failed:
        only_esc(scr_, f::kEsc);
        return FormOutcome::stay;
      case ChangeEnd::final_write_failed:
        store::clear_error();
        store::post_error(out.write_error);
        return write_failed(kRequestChange);
    }
    return FormOutcome::stay;
  }

  // PUT of the member being changed. A PUT that failed leaves the file with
  // no current record; after the user has corrected the entry the member is
  // made current again (without losing what was typed) before it is
  // written.
  store::ErrorCode put_member() {
    if (store::pointer(file_) == 0 && record_ != 0) {
      const std::vector<std::uint8_t> typed(file_.record.begin(), file_.record.end());
      store::MemoDeclaration* memo = file_.memo();
      const std::string note = memo ? memo->buffer : std::string();
      if (app::shared()) store::hold(file_, kHoldLimitTenths);
      if (store::get(file_, record_) != store::err::kNone) return store::error_code();
      std::copy(typed.begin(), typed.end(), file_.record.begin());
      if (memo) memo->buffer = note;
    }
    return store::put(file_);
  }

  // A member whom any history entry names is not deleted; otherwise the
  // delete removes the member (the store frees the note).
  FormOutcome erase() {
    return restricted_delete(scr_, f::kEsc, person_rule(), store::field(file_, n::kMpfPersonid).text(), [this] {
      if (store::erase(file_) == store::err::kNone) return FormOutcome::close;
      return update_failed(scr_, kRequestDelete, kFileLine, f::kEsc);
    });
  }

  store::FileDeclaration& file_;
  screen::Screen scr_;
  ActionMessage action_;
  int request_ = kRequestNone;
  std::optional<RecordHold> hold_;
  std::uint8_t page_ = 1;
  std::uint8_t page_count_ = kPageCount;
  std::uint8_t visited_second_ = 0;
  std::uint8_t visited_third_ = 0;
  rt::FixedString<5> saved_id_;    // MPF:PERSONID when the form opened
  store::RecordNumber record_ = 0;  // the member being changed or deleted
};

}  // namespace

void personform() { PersonForm().run(); }

}  // namespace vtl::ui
