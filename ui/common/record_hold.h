// A change or delete form of a program started with --shared holds its
// record from the moment it opens until it is saved or left, so that no
// other station writes it meanwhile.
//
//   not shared, or an add        nothing is held (DOS sharing keeps every
//                                other program out)
//   the record is free           HOLD with kHoldLimitTenths, then GET of
//                                the form's record: it is read afresh and
//                                held; PUT or DELETE releases it, and so
//                                does the end of the form (RELEASE)
//   another station holds it     the box "This record is being changed at
//                                another station": View shows it read-only
//                                (saving is refused with the same box),
//                                Cancel goes back without showing the form
//   deleted at another station   a box says so; the form is not shown
//
// A held bit carries neither its station nor a time, so a station idle in
// a form cannot be told from one that stopped: the short limit never lets
// the store's recovery time take a held record over from a form.
#pragma once

#include <cstdint>

#include "store/declarations.h"

namespace vtl::ui {

inline constexpr std::uint16_t kHoldLimitTenths = 10;

class RecordHold {
 public:
  enum class State { none, held, view_only, go_back };

  RecordHold(store::FileDeclaration& file, int request);
  ~RecordHold();
  RecordHold(const RecordHold&) = delete;
  RecordHold& operator=(const RecordHold&) = delete;

  State state() const { return state_; }
  bool view_only() const { return state_ == State::view_only; }
  bool go_back() const { return state_ == State::go_back; }

 private:
  store::FileDeclaration& file_;
  State state_ = State::none;
};

// The box of a record held at another station; with `ask`, the question
// whether to view it read-only (true) or go back.
bool held_elsewhere_box(bool ask);

}  // namespace vtl::ui
