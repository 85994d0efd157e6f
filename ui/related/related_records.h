// The rules that keep the history's references whole: a changed category
// name or member ID is passed on to every history entry that uses the old
// value, inside one transaction over the history file and the changed
// record's file; and a category or member that any history entry uses is
// not deleted.
//
// A history entry refers to its category by name and to its member by ID.
// Keys compare without regard to letter case, so an entry whose referring
// value differs from the old value only in case is one of this record's
// entries: it is renamed with the others and counts as a reference.
//
// These steps know no screen: they say which message boxes to show, in
// order, and how the change ended; the forms show the boxes and act on the
// outcome.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::ui {

// Which file refers to what.
struct ReferenceRule {
  store::FileDeclaration* owner;      // the file of the record changed or deleted
  std::string_view referring_field;   // the history field holding the value
  std::string_view history_key;       // the history key searched from the value
  bool clear_person;                  // the search also blanks MHF:PERSONID
};
ReferenceRule category_rule();
ReferenceRule person_rule();

// One message box: three lines, each cut to 45 characters when shown.
struct MessageBox {
  std::string line1, line2, line3;
};

enum class ChangeEnd {
  done,               // written and committed
  not_started,        // LOGOUT failed: nothing written
  rename_failed,      // a history entry could not be read or rewritten; rolled back
  final_write_failed  // the changed record could not be written; rolled back
};

struct ChangeOutcome {
  ChangeEnd end = ChangeEnd::done;
  std::vector<MessageBox> boxes;
  store::ErrorCode write_error = 0;     // final_write_failed: the error of that write
  store::ErrorCode after_rollback = 0;  // the error the rollback left
  int renamed = 0;                      // history entries given the new value
};

// The change of a record whose referred value was `saved` when the form
// opened and is `value` now: LOGOUT over the history and the owner's file
// (wait limit 2), the rename of every history entry of the old value when
// the value changed, `write_record` (the PUT of the changed record), then
// COMMIT, or ROLLBACK on any failure.
// Files shared with other stations (--shared): while another station's
// transaction or lock keeps LOGOUT from locking the files, `keep_waiting`
// is asked between tries (a wait box) and LOGOUT is tried again until it
// answers false (the user gave up: the change is not started).
ChangeOutcome change_with_references(const ReferenceRule& rule, std::string_view saved,
                                     std::string_view value,
                                     const std::function<store::ErrorCode()>& write_record,
                                     const std::function<bool()>& keep_waiting = {});

struct DeleteCheck {
  bool restricted = false;
  std::vector<MessageBox> boxes;
};
// While it lives the history file is locked (LOCK; on a file that is not
// shared it does nothing), so that no station adds a reference between
// the delete's check and the DELETE. A lock of another station is waited
// for as long as `keep_waiting` answers true between tries.
class HistoryLock {
 public:
  explicit HistoryLock(const std::function<bool()>& keep_waiting = {});
  ~HistoryLock();
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;
  bool taken() const { return taken_; }
  // The box of a lock that was not taken.
  static MessageBox not_taken_box();

 private:
  bool taken_ = false;
};

// Whether a record with this referred value may be deleted.
DeleteCheck check_delete(const ReferenceRule& rule, std::string_view value);

// Shows the boxes in order (showmessage, the lines cut to 45).
void show_boxes(const std::vector<MessageBox>& boxes);

// The way the history's keys compare the referring values: letter case and
// trailing blanks aside (store::same_in_nocase_key).
bool same_reference(std::string_view a, std::string_view b);

}  // namespace vtl::ui
