// Which field of a record holds a searched text: the texts a search looks
// at in each file, shared by the lists' search and `vitalogue search`.
//
//   history entry  the description, the notes, the category, the member's
//                  ID and the member's first and last name
//   member         every text field and the note
//   category       the name
//
// Each test looks at the record buffer of its file as it is now; the name of
// the field that holds the text comes back (the first in the order above),
// empty when none does.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "runtime/types/text_search.h"
#include "store/declarations.h"

namespace vtl::app {

// The test of the record in `file`'s buffer: one of the three files of the
// dictionary (a history entry's test reads the member file once when it is
// made, and leaves its buffer and current record as they were). The
// matcher must outlive the test.
using RecordSearch = std::function<std::string_view()>;
RecordSearch record_search(store::FileDeclaration& file, const rt::TextMatcher& matcher);

// The IDs of the members whose first (last) name holds the text, read from
// MEDPERSON in record order; its buffer, memo and current record are put
// back afterwards. Nothing when the file is not open.
struct NameMatches {
  std::unordered_set<std::string> first_names;
  std::unordered_set<std::string> last_names;
};
NameMatches members_named(const rt::TextMatcher& matcher);

}  // namespace vtl::app
