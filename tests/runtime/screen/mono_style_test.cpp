// Without colours the field kinds stay readable: where the cursor is (a
// field, a list line, a button, their hot letters) is reverse video, at
// rest it is not; NO_COLOR counts only when set to something.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "runtime/screen/screen.h"
#include "runtime/screen/term/terminal_backend.h"

namespace vtl::screen::term {
namespace {

TEST(MonoStyle, TheCursorsPlaceIsReversedInEveryFieldKind) {
  struct Kind {
    const char* name;
    ColorSet colors;
  } kinds[] = {{"entry", colors::kEntry},           {"prompt", colors::kPrompt},
               {"list", colors::kList},             {"button", colors::kButton},
               {"exit button", colors::kExitButton}, {"plain exit button", colors::kExitButtonPlain},
               {"radio button", colors::kRadio}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.name);
    EXPECT_TRUE(mono_style(k.colors.selected).reverse);
    EXPECT_FALSE(mono_style(k.colors.normal).reverse);
    EXPECT_TRUE(mono_style(k.colors.key_selected).reverse);
    EXPECT_FALSE(mono_style(k.colors.disabled).reverse);
    EXPECT_TRUE(mono_style(k.colors.disabled).dim);
  }
  EXPECT_TRUE(mono_style(0x4E).bold);  // bright yellow on red: a title band
  EXPECT_EQ(mono_style(0x07), MonoStyle{});
}

TEST(MonoStyle, NoColorCountsWhenSetToSomething) {
  ::unsetenv("NO_COLOR");
  EXPECT_FALSE(no_color_requested());
  ::setenv("NO_COLOR", "", 1);
  EXPECT_FALSE(no_color_requested());
  ::setenv("NO_COLOR", "1", 1);
  EXPECT_TRUE(no_color_requested());
  ::unsetenv("NO_COLOR");
}

}  // namespace
}  // namespace vtl::screen::term
