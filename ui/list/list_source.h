// The records a list pages through: one file in the order of one key. The
// engine needs only these operations of the data store; StoreListSource
// passes them to the file driver.
#pragma once

#include <string>
#include <string_view>

#include "store/declarations.h"
#include "ui/list/list_reads.h"

namespace vtl::ui {

class ListSource {
 public:
  virtual ~ListSource() = default;
  // The current record's position in the key; empty without a current record.
  virtual std::string position() = 0;
  // The next NEXT or PREVIOUS reads the record at `position` again (or its
  // neighbour when it is gone).
  virtual void reset(std::string_view position) = 0;
  // Reads the following (preceding) record into the record buffer; false at
  // either end.
  virtual bool next() = 0;
  virtual bool previous() = 0;
  // The next NEXT reads the first record, the next PREVIOUS the last.
  virtual void set_start() = 0;
  // The next NEXT reads the first record not below the key value in the
  // record buffer.
  virtual void set_from_buffer() = 0;
  // Leaves the file with no current record.
  virtual void clear_current() = 0;
  // The record at `position` when it is no longer there (another program
  // changed its key): true when the record still exists, and the next NEXT
  // reads it at its new place.
  virtual bool find_moved(std::string_view /*position*/) { return false; }
  // While held, what the source reads from does not change under it (a
  // search reads through the list with nothing else going on): a source
  // that works its bounds out for every read may work them out once.
  virtual void hold_bounds(bool /*held*/) {}
};

// A failed read is reported, never taken for the end (list_reads.h);
// `reported` as there.
class StoreListSource : public ListSource {
 public:
  StoreListSource(store::FileDeclaration& file, store::KeyDeclaration& key, int* reported = nullptr)
      : file_(file), key_(key), reads_(reported) {}

  std::string position() override;
  void reset(std::string_view position) override;
  bool next() override;
  bool previous() override;
  void set_start() override;
  void set_from_buffer() override;
  void clear_current() override;
  bool find_moved(std::string_view position) override;

 private:
  bool step(bool forward);

  store::FileDeclaration& file_;
  store::KeyDeclaration& key_;
  ListReads reads_;
};

}  // namespace vtl::ui
