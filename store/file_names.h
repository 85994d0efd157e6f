// The names of a file's pieces on disk, derived from its declared label:
//
//   trailing blanks removed; 80 characters or more is error 45
//   base name cut to 8 characters, extension to a dot and 3 characters
//   no extension -> ".DAT"; a directory in the label is kept
//
//   MEDHISTORY  -> MEDHISTO.DAT   (memo MEDHISTO.MEM, key 1 MEDHISTO.K01)
//
// Companion files share directory and base name and differ only in the
// extension. The names are relative to the current directory unless a data
// directory has been set (the data tool works on a directory given to it).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/fs/path_names.h"
#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::store {

// Labels of this length or longer (after trailing blanks) are refused.
inline constexpr std::size_t kMaxFileNameLength = 80;
inline constexpr std::size_t kBaseNameWidth = 8;
inline constexpr std::size_t kExtensionWidth = 3;
inline constexpr std::string_view kDefaultExtension = ".DAT";
inline constexpr std::string_view kMemoExtension = ".MEM";

// A derived path, or the error code that stops it (45 Invalid Filename).
struct FileNameResult {
  std::string path;
  ErrorCode error = err::kNone;

  bool ok() const { return error == err::kNone; }
  explicit operator bool() const { return ok(); }
};

// The data file name of a label, without the data directory:
// "MEDHISTORY" -> "MEDHISTO.DAT", "SUB/LONGNAMEFILE.TEXT" -> "SUB/LONGNAME.TEX".
// An empty label, a label with an empty base name or one with a NUL byte is
// also error 45.
FileNameResult derive_data_file_name(std::string_view label);

// The data file path of a declaration: the derived name joined to the data
// directory. Error 45 for a bad label, and error 75 for a label length
// field that is neither positive nor a marker.
FileNameResult data_file_path(const FileDeclaration& declaration);

// "K01".."KZZ": ".K" and two base-36 digits of n (n div 36, n mod 36).
// Valid for 1 <= n <= 1295.
std::string key_extension(unsigned n);
// ".I" and the same two digits.
std::string index_extension(unsigned n);

// The path with its extension replaced (or added): ("DIR/A.DAT", ".MEM")
// -> "DIR/A.MEM"; and dir + "/" + name (runtime/fs/path_names.h).
using rt::with_extension;
using rt::join_directory;
inline std::string memo_file_name(std::string_view data_path) {
  return with_extension(data_path, kMemoExtension);
}
inline std::string key_file_name(std::string_view data_path, unsigned n) {
  return with_extension(data_path, key_extension(n));
}
inline std::string index_file_name(std::string_view data_path, unsigned n) {
  return with_extension(data_path, index_extension(n));
}


// The directory in which data files are looked for; empty (the current
// directory) unless set. Set once at start by the data tool.
void set_data_directory(std::string_view dir);
const std::string& data_directory();

}  // namespace vtl::store
