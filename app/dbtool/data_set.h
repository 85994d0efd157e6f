// The set of files a backup takes and a restore puts back: every data, key
// and memo file of the program's three files, by the names the store gives
// them ("MEDCATEG.DAT", "MEDHISTO.K02", "MEDPERSO.MEM").
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vtl::dbtool {

// Every name the set may hold, in file order (data, memo, keys).
std::vector<std::string> set_file_names();
// True for a name of set_file_names() exactly.
bool is_set_file_name(std::string_view name);
// True for any file that belongs with the set's files: the same base name
// with any extension (the undo logs, duplicate lists and work files too),
// or a transaction file; letter case ignored.
bool belongs_with_set(std::string_view name);

struct SetFile {
  std::string name;  // as set_file_names() gives it
  std::string path;  // in the folder, in the letter case found there
};
// The set's files that exist in `dir`.
std::vector<SetFile> existing_set_files(const std::string& dir);

}  // namespace vtl::dbtool
