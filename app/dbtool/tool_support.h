// What every command of the data tool shares: finding the declaration and
// key a user names, pointing the store at the directory given, and closing
// files on every way out.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::dbtool {

// The declaration whose label is `label` (case-insensitive), or nullptr
// after telling `err` which labels exist.
store::FileDeclaration* find_file(std::string_view label, std::ostream& err);
// The same for a file whose data file exists in the current directory,
// and nullptr after telling `err` when it does not.
store::FileDeclaration* find_existing_file(std::string_view label, std::ostream& err);
// The key of `decl` named `name` (case-insensitive, with or without the
// prefix), or nullptr after telling `err` which keys the file has.
store::KeyDeclaration* find_key(store::FileDeclaration& decl, std::string_view name,
                                std::ostream& err);

// "46 Key File Must Be Rebuilt".
std::string error_text(store::ErrorCode code);
// Advice for a file that cannot be opened, as lines to show after the
// error (empty when there is none): rebuild missing keys; for an open
// refused, its cause (refusal_cause), or else the program that holds the
// files, to be closed. `write`: the command writes the files.
std::string open_advice(store::ErrorCode code, const std::string& dir, std::string_view label,
                        bool write = true);
// Why the file services may refuse the files of the data set in `dir`
// ("access denied") other than a program that holds them: a name that is a
// symbolic link (when writing) or no regular file at all (a FIFO, a device
// node), a file or folder this user may not read (or write), a read-only
// file system. One line naming the file, or empty when none of these holds.
std::string refusal_cause(const std::string& dir, bool write);

// Checks that `dir` is a directory and points the store at it for the
// lifetime of the object; the previous setting comes back afterwards.
class DataDirectory {
 public:
  explicit DataDirectory(const std::string& dir);
  ~DataDirectory();
  DataDirectory(const DataDirectory&) = delete;
  DataDirectory& operator=(const DataDirectory&) = delete;
  // False (after telling err) when dir is no directory.
  bool usable(std::ostream& err) const;

 private:
  std::string dir_;
  std::string previous_;
};

// Closes the file when it goes out of scope, if it is open.
class CloseOnExit {
 public:
  explicit CloseOnExit(store::FileDeclaration& decl) : decl_(decl) {}
  ~CloseOnExit();
  CloseOnExit(const CloseOnExit&) = delete;
  CloseOnExit& operator=(const CloseOnExit&) = delete;

 private:
  store::FileDeclaration& decl_;
};

// After a rebuild: the records and each key's entries, and for a key that
// holds fewer entries than there are records, whether they were left out as
// duplicates (listed in the .BLD report) or the header's counts are wrong.
// 1 when a key lacks records, 2 when the file cannot be opened.
int report_keys(store::FileDeclaration& decl, const std::string& dir, std::ostream& out,
                std::ostream& err);

// The path of the declaration's data file in the data directory.
std::string data_path(const store::FileDeclaration& decl);

}  // namespace vtl::dbtool
