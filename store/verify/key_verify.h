// A check of one key file against the rules of the format, for the data
// tool and the tests. It reads the file from disk (not the open key's
// caches) and reports every problem it finds as a line of text naming the
// file and the page:
//   the header against the key (entry size, capacity, components, flags)
//   and against the file (root, highest page, last leaf, levels);
//   per level: pages reached by the next links in the order the level above
//   names them, previous links, parent links, entry counts within capacity;
//   leaf entries ascending within and across pages by value and record
//   number; each separator over a leaf exactly the leaf's last value, so
//   that they ascend along their level; each separator higher up not below
//   its child's entries nor the highest value of its child's subtree (a
//   delete updates the separator one level up only, so separators higher
//   up may stay above what their subtree still holds, and need not ascend:
//   search stays right because it goes on along the leaf level); the entry
//   count and first/last record numbers of the
//   header; the free-page list (inside the file, no loops, pages zeroed,
//   none in use by the tree).
// The walk visits every page at most once, so damaged links cannot make it
// run for ever. Whether the entries match the records of the data file is
// for the caller to check.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "store/keys/key_file.h"

namespace vtl::store {

// An empty result means no problem was found. At most max_problems lines.
std::vector<std::string> verify_key_file(KeyFile& key, std::size_t max_problems = 100);

}  // namespace vtl::store
