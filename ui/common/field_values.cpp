/*
 * Gives screens values that read and write a record field directly: text through the field's own
 * bytes, numbers through a checked conversion.
 */
#include "ui/common/field_values.h"

#include <cstdint>
#include <limits>

#include "store/fields.h"

namespace vtl::ui {

screen::ValuePtr record_text(store::FileDeclaration& file, std::string_view field) {
  return screen::text_value(store::field(file, field).mutable_bytes());
}

screen::ValuePtr record_long(store::FileDeclaration& file, std::string_view field) {
  const store::FieldRef ref = store::field(file, field);
  return screen::number_value(
      [ref] { return rt::Decimal::from_integer(ref.get_long()); },
      [ref](const rt::Decimal& value) {
        // Whole numbers only, within the LONG's range.
        std::int64_t units = value.units();
        // Drops the decimal places one digit at a time: 12.00 (1200, 2 places) becomes 12, while
        // 12.50 is refused at the 5.
        for (int i = 0; i < value.places(); ++i) {
          if (units % 10 != 0) return false;
          units /= 10;
        }
        // Tested before the cast narrows the value; a refusal leaves the field unchanged.
        if (units < std::numeric_limits<std::int32_t>::min() ||
            units > std::numeric_limits<std::int32_t>::max())
          return false;
        ref.set_long(static_cast<std::int32_t>(units));
        return true;
      });
}

}  // namespace vtl::ui
