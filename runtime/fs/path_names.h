// The pieces of a path name, split at '/' (the only separator; a backslash
// is an ordinary character of a name here):
//
//   base_name("DIR/SUB/A.DAT")            -> "A.DAT"
//   directory_of("DIR/SUB/A.DAT")         -> "DIR/SUB"   ("/" for "/A", "" for "A")
//   folder_of("A")                        -> "."         (else as directory_of)
//   extension_start("DIR.X/A")            -> npos        (a dot in a folder is no extension)
//   with_extension("DIR/A.DAT", ".MEM")   -> "DIR/A.MEM" ("DIR/A" -> "DIR/A.MEM")
//   join_directory("DIR", "A.DAT")        -> "DIR/A.DAT" (name alone when DIR is empty
//                                                          or the name is absolute)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vtl::rt {

// What follows the last '/', or the whole path when it has none.
std::string_view base_name(std::string_view path);
// What precedes the last '/': "/" for a name in the root folder, empty for
// a name without a folder.
std::string directory_of(std::string_view path);
// The folder to open for the folder of path: directory_of, or "." for a
// name without a folder.
std::string folder_of(std::string_view path);
// The position of the extension's dot in the last component, or npos.
std::size_t extension_start(std::string_view path);
// The path with its extension replaced (or added); `extension` includes the
// dot.
std::string with_extension(std::string_view path, std::string_view extension);
// dir + "/" + name; name alone when dir is empty or name is absolute.
std::string join_directory(std::string_view dir, std::string_view name);

}  // namespace vtl::rt
