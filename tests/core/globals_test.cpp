/*
 * Checks that the message lines and the report destination behave as fixed-width, blank-padded
 * text, and that initialize_globals() brings them and the record buffers of the data files to
 * their empty state.
 */
#include "core/globals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/dictionary.h"
#include "store/fields.h"

namespace vtl::app {
namespace {

TEST(Globals, MessageLinesAreOneGroupOfFixedWidth) {
  msgline1 = std::string(60, 'x');
  EXPECT_EQ(msgline1.view(), std::string(45, 'x'));  // cut to 45
  // Equal addresses show that these names and the group's members are one storage, so
  // msggroup.clear() also blanks lines written through msgline1 or msgline2.
  EXPECT_EQ(&msgline1, &msggroup.line1);
  EXPECT_EQ(&msgline3, &msggroup.line3);
  msgline2 = "two";
  msggroup.clear();
  EXPECT_TRUE(msgline1.blank());
  EXPECT_TRUE(msgline2.blank());
}

TEST(Globals, StartUpClearsMessagesDestinationAndRecordBuffers) {
  msgline1 = "one";
  msgline2 = "two";
  msgline3 = "three";
  rptdest = "LPT1";
  // Filled with 0xAA first, so that the blanks and zeros found below can only come from
  // initialize_globals().
  for (store::FileDeclaration* f : all_files())
    std::fill(f->record.begin(), f->record.end(), std::uint8_t{0xAA});

  initialize_globals();

  EXPECT_EQ(msgline1.view(), std::string(45, ' '));
  EXPECT_EQ(msgline2.view(), std::string(45, ' '));
  EXPECT_EQ(msgline3.view(), std::string(45, ' '));
  EXPECT_EQ(rptdest.view(), std::string(64, ' '));
  EXPECT_EQ(store::field_view(medcategory(), names::kMcfMedcat).text(), std::string(18, ' '));
  EXPECT_TRUE(store::field_view(medhistory(), names::kMhfCost).is_blank());
  EXPECT_EQ(store::field_view(medperson(), names::kMpfDob).get_long(), 0);
  EXPECT_EQ(store::field_view(medperson(), names::kMpfHearingright).text(), "   ");
}

}  // namespace
}  // namespace vtl::app
