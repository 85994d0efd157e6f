// What a list makes of a NEXT or PREVIOUS that did not simply read a record.
//
// Only error 33 is the end of the file. Any other failure (a file cut
// short, a damaged slot or note) is shown in a box that names the file and
// the error and advises `vitalogue db verify`, so that damage is never
// taken for the end of the list. A record read with a note that cannot be
// read is still current (its note blank): it is handed on and listed. Any
// other failure ends the fill where it happened.
#pragma once

#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::ui {

class ListReads {
 public:
  // `reported`, when given, holds the error already shown (shared by the
  // sources one list uses); otherwise this object keeps its own.
  explicit ListReads(int* reported = nullptr) : reported_(reported != nullptr ? reported : &own_) {}
  ListReads(const ListReads&) = delete;
  ListReads& operator=(const ListReads&) = delete;

  // The outcome `e` of a NEXT or PREVIOUS of `file` in `key`: true when a
  // record was read. An error once shown is not shown again.
  bool record_read(store::FileDeclaration& file, store::KeyDeclaration& key, store::ErrorCode e);

 private:
  int own_ = 0;
  int* reported_;
};

}  // namespace vtl::ui
