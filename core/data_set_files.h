// The files of the household's data set: every data, key and memo file of
// the folder the store works in. A report or card written to a file the
// user names must never land on one of them.
#pragma once

#include <string>
#include <string_view>

namespace vtl::app {

// The data, key or memo file of the data folder that `path` leads to (by
// any name or link: the same file on disk), or empty when it leads to none
// of them or to nothing that exists.
std::string data_set_file_at(std::string_view path);

}  // namespace vtl::app
