/*
 * Joins the stored ID, names and birthday into one fixed-width line of the list.
 */
#include "ui/person/person_lines.h"

#include "core/dictionary.h"
#include "runtime/screen/picture.h"
#include "store/fields.h"

namespace vtl::ui {

std::string person_line(const store::FileDeclaration& file) {
  namespace n = app::names;
  std::string line;
  line.reserve(kPersonLineWidth);
  line += ' ';
  line += store::field(file, n::kMpfPersonid).text();
  line += " \xB3 ";
  line += store::field(file, n::kMpfLastname).text();
  line += ", ";
  line += store::field(file, n::kMpfFirstname).text();
  line += " \xB3 ";
  line += screen::format_date(store::field(file, n::kMpfDob).get_long());
  // ID 5, names 30 and 20, date 8 and the separators make 72, so two blanks follow.
  line.resize(kPersonLineWidth, ' ');
  return line;
}

}  // namespace vtl::ui
