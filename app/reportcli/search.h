// `vitalogue search TEXT ...`: the entries (members, categories) whose
// texts hold TEXT, as the lists' search finds them (core/record_search.h),
// read beside any program that writes the files. Exit status as grep's: 0
// something matched, 1 nothing did, 2 not done (bad arguments, files that
// cannot be read).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace vtl::reportcli {

enum class SearchIn { history, members, categories };
enum class SearchFormat { txt, csv, json };

struct SearchArgs {
  std::string text;  // UTF-8
  SearchIn in = SearchIn::history;
  std::string from, to;  // ISO dates, empty: open (history only)
  std::optional<std::string> person, category;  // history only
  SearchFormat format = SearchFormat::txt;
};

int search_command(const SearchArgs& args, std::ostream& out, std::ostream& err);

}  // namespace vtl::reportcli
