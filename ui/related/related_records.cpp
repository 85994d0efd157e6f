#include "ui/related/related_records.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/access_mode.h"
#include "core/dictionary.h"
#include "core/globals.h"
#include "core/message_box.h"
#include "runtime/clock/clock.h"
#include "runtime/types/text.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/keys/key_encoding.h"
#include "store/share/transaction.h"

namespace vtl::ui {

namespace {

namespace n = app::names;

// The wait limit of LOGOUT, in tenths of a second.
constexpr std::uint16_t kLogoutLimit = 2;

// The wait limit of one try at another station's lock: short, so that the
// wait box stays up to date; once the lock has been waited for the
// recovery time, one try long enough for the store to find it stale (its
// header unchanged for that long) and take it over.
std::uint16_t try_limit(std::uint64_t since_ms) {
  const int r = app::recovery_seconds();
  if (r <= 0 || rt::monotonic_ms() - since_ms < static_cast<std::uint64_t>(r) * 1000) return kLogoutLimit;
  return static_cast<std::uint16_t>(std::min(r * 10 + 20, 0xFFFF));
}

// Reads the store's last error, so it has to be called before another store call, such as a
// rollback, can replace that error.
std::string message() { return std::string(rt::trim_right(store::error_message())); }

std::string code_and_message() { return std::to_string(store::error_code()) + " " + message(); }

// Sets the search value and the key order from it.
store::ErrorCode start_search(const ReferenceRule& rule, std::string_view value) {
  store::FileDeclaration& hist = app::medhistory();
  // The search values are built in the history record buffer itself, so whatever record a caller
  // had there is lost.
  store::clear_record(hist);
  store::field(hist, rule.referring_field).set_string(value);
  store::field(hist, n::kMhfDate).set_long(0);
  if (rule.clear_person) store::field(hist, n::kMhfPersonid).set_string("");
  return store::set_key_order_by_value(hist, app::key(rule.history_key));
}

std::string referring(const ReferenceRule& rule) {
  return std::string(store::field(app::medhistory(), rule.referring_field).trimmed());
}

}  // namespace

ReferenceRule category_rule() {
  return ReferenceRule{&app::medcategory(), n::kMhfMedcategory, n::kMhfCategoryorder, true};
}

// The last member must stay false here: the search value goes into MHF:PERSONID itself, and
// start_search would blank it again.
ReferenceRule person_rule() {
  return ReferenceRule{&app::medperson(), n::kMhfPersonid, n::kMhfPersidorder, false};
}

void show_boxes(const std::vector<MessageBox>& boxes) {
  for (const MessageBox& b : boxes) {
    // All three lines are assigned for each box, so an empty line replaces text left by the box
    // before.
    app::msgline1 = b.line1;
    app::msgline2 = b.line2;
    app::msgline3 = b.line3;
    app::showmessage();
  }
}

bool same_reference(std::string_view a, std::string_view b) { return store::same_in_nocase_key(a, b); }

ChangeOutcome change_with_references(const ReferenceRule& rule, std::string_view saved,
                                     std::string_view value,
                                     const std::function<store::ErrorCode()>& write_record,
                                     const std::function<bool()>& keep_waiting) {
  ChangeOutcome out;
  store::FileDeclaration& hist = app::medhistory();
  // The changed record's file takes part as well, so that a stop between
  // its write and COMMIT cannot leave the history renamed back while the
  // record keeps its new value.
  store::FileDeclaration* files[] = {&hist, rule.owner};
  const std::uint64_t since = rt::monotonic_ms();
  store::ErrorCode started = store::logout(kLogoutLimit, files);
  while (started != store::err::kNone && app::shared() && keep_waiting && keep_waiting())
    started = store::logout(try_limit(since), files);
  if (started != store::err::kNone) {
    out.boxes.push_back({"The transaction cannot be completed", "at this time.  The error posted was: ", message()});
    store::rollback_transaction();
    out.end = ChangeEnd::not_started;
    return out;
  }
  auto rename_failed = [&] {
    out.boxes.push_back({"The transaction cannot be completed", "Error: " + message(),
                         "Files will be restored to original values"});
    store::rollback_transaction();
    if (const store::ErrorCode e = store::error_code();
        e != store::err::kNone && e != store::err::kUnsupportedDriverFunction)
      out.boxes.push_back({"Files could not be restored to original values", "Error: " + message(), ""});
    out.end = ChangeEnd::rename_failed;
    return out;
  };
  if (rt::trim_right(value) != rt::trim_right(saved)) {
    if (start_search(rule, saved) != store::err::kNone) return rename_failed();
    for (;;) {
      const store::ErrorCode e = store::next(hist);
      if (e == store::err::kRecordNotAvailable) break;
      if (e != store::err::kNone) return rename_failed();
      if (!same_reference(referring(rule), saved)) break;
      store::field(hist, rule.referring_field).set_string(value);
      if (store::put(hist) != store::err::kNone) return rename_failed();
      ++out.renamed;
    }
  }
  if (write_record() == store::err::kNone) {
    // COMMIT leaves the files that took part without a current record; the
    // record just written is made current again, which tells the list
    // under the form where the change went.
    const store::RecordNumber written = store::pointer(*rule.owner);
    if (store::commit_transaction() != store::err::kNone) {
      // The changes could not all be made durable: COMMIT undid them.
      out.boxes.push_back({"The transaction cannot be completed", "Error: " + code_and_message(),
                           "Files have been restored to their original values"});
      out.end = ChangeEnd::rename_failed;
      return out;
    }
    if (written != 0) store::get(*rule.owner, written);
    return out;
  }
  out.write_error = store::error_code();
  out.boxes.push_back({"Unable to complete the transaction", "Error: " + code_and_message(),
                       "Files have been restored to their original values"});
  store::rollback_transaction();
  out.after_rollback = store::error_code();
  out.end = ChangeEnd::final_write_failed;
  return out;
}

HistoryLock::HistoryLock(const std::function<bool()>& keep_waiting) {
  store::FileDeclaration& hist = app::medhistory();
  const std::uint64_t since = rt::monotonic_ms();
  for (;;) {
    const store::ErrorCode e = store::lock(hist, try_limit(since));
    if (e == store::err::kNone) {
      taken_ = true;
      return;
    }
    if (e != store::err::kFileAlreadyLocked || !keep_waiting || !keep_waiting()) return;
  }
}

HistoryLock::~HistoryLock() {
  if (taken_) store::unlock(app::medhistory());
}

MessageBox HistoryLock::not_taken_box() {
  return {"The record cannot be deleted at this time:", "another station is changing the history.", "Please try again later."};
}

DeleteCheck check_delete(const ReferenceRule& rule, std::string_view value) {
  DeleteCheck out;
  store::FileDeclaration& hist = app::medhistory();
  store::ErrorCode e = start_search(rule, value);
  if (e == store::err::kNone) e = store::next(hist);
  if (e == store::err::kRecordNotAvailable) return out;
  // A failed read counts as restricted, since it leaves open whether references exist.
  if (e != store::err::kNone) {
    out.boxes.push_back({"Unable to process the file: medhistory ", "Error: " + code_and_message(),
                         "The transaction cannot be completed"});
    out.restricted = true;
    return out;
  }
  // The search may land on the next higher value when none matches, so finding an entry does not
  // yet prove a reference.
  if (same_reference(referring(rule), value)) {
    out.boxes.push_back({"This record is restricted from deletion", "It is referenced from other files", ""});
    out.restricted = true;
  }
  return out;
}

}  // namespace vtl::ui
