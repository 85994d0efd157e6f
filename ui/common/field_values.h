// Screen values bound to fields of a file's record buffer.
#pragma once

#include <string_view>

#include "runtime/screen/value.h"
#include "store/declarations.h"

namespace vtl::ui {

// A STRING field, shown and typed as text (pattern pictures included).
screen::ValuePtr record_text(store::FileDeclaration& file, std::string_view field);
// A LONG field (a day number), shown and typed as a whole number.
screen::ValuePtr record_long(store::FileDeclaration& file, std::string_view field);

}  // namespace vtl::ui
