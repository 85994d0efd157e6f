#include "store/errors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <type_traits>

#include "runtime/fs/errno_map.h"

namespace vtl::store {
namespace {

TEST(MessageText, LooksTextsUpAcrossTheGaps) {
  struct Case {
    ErrorCode code;
    std::string_view text;
  };
  const Case cases[] = {
      // general set: first texts, around gaps, the default and the last used codes
      {2, "File Not Found"}, {5, "Access Denied"}, {7, "Memory Corrupted"},
      {8, "Insufficient Memory"}, {30, "Entry Not Found"}, {32, "File Is Already Locked"},
      {35, "Record Not Found"}, {40, "Creates Duplicate Key"}, {43, "Record Is Already Held"},
      {45, "Invalid Filename"}, {46, "Key File Must Be Rebuilt"}, {48, "Unable To Log Transaction"},
      {52, "File Already Open"}, {57, "Invalid Memo File"}, {63, "Exclusive Access Required"},
      {65, "Unable To ROLLBACK Transaction"}, {73, "Memo File Missing"},
      {75, "Invalid Field Type Descriptor"}, {78, "Invalid Number Of Parameters "},
      {81, "Unknown Error Posted"}, {87, "Attempt to SETAREA Larger Than 64K"},
      {89, "Record Changed By Another Station"},
      {241, "Application Error Number : 1"}, {250, "Application Error Number : 10"},
      {260, "Application Error Number : 20"},
      // codes in a gap of the general set, and codes outside every set
      {0, "Unknown Error Posted"}, {1, "Unknown Error Posted"}, {6, "Unknown Error Posted"},
      {29, "Unknown Error Posted"}, {44, "Unknown Error Posted"}, {74, "Unknown Error Posted"},
      {90, "Unknown Error Posted"}, {119, "Unknown Error Posted"}, {224, "Unknown Error Posted"},
      {261, "Unknown Error Posted"}, {269, "Unknown Error Posted"}, {299, "Unknown Error Posted"},
      {400, "Unknown Error Posted"}, {65535, "Unknown Error Posted"},
      // DOS set: 300 + DOS error number, gaps give the set's "Unknown Error"
      {300, ""}, {301, "Invalid Function"}, {305, "Access Denied"}, {313, "Invalid Data"},
      {314, "Unknown Error"}, {315, "Invalid Drive"}, {317, "Not Same Device"},
      {339, "Handle Disk Full"}, {340, "Unknown Error"}, {349, "Unknown Error"},
      {350, "Not Supported "}, {372, "Network Redirection Paused"}, {373, "Unknown Error"},
      {379, "Unknown Error"}, {380, "File Already Exists"}, {388, "Network Write Fault"},
      {389, "Unknown Error"}, {390, "System Component Not Loaded"}, {391, "Unknown Error"},
      {392, "Unknown Error"}, {399, "Unknown Error"},
  };
  for (const Case& c : cases) EXPECT_EQ(message_text(c.code), c.text) << "code " << c.code;
}

// Every code outside the gaps has its own text: a numbering that slips by
// one anywhere would give two codes the same text or a code the default.
TEST(MessageText, EveryTextOfTheGeneralSetIsReachedOnce) {
  std::set<std::string> seen;
  int with_text = 0;
  for (ErrorCode c = 0; c < 300; ++c) {
    const std::string t = message_text(c);
    ASSERT_FALSE(t.empty()) << "code " << c;
    ASSERT_LE(t.size(), kErrorMessageWidth - 1) << "code " << c;
    if (t == "Unknown Error Posted" && c != err::kUnknownErrorPosted) continue;
    ++with_text;
    EXPECT_TRUE(seen.insert(t).second) << "code " << c << " repeats " << t;
  }
  EXPECT_EQ(with_text, 124);
}

TEST(CurrentError, PostSetsCodeAndPaddedMessage) {
  clear_error();
  post_error(err::kInvalidNumberOfParameters);
  EXPECT_EQ(error_code(), 78);
  ASSERT_EQ(error_message().size(), 80u);
  EXPECT_EQ(error_message(), "Invalid Number Of Parameters" + std::string(52, ' '));
  // The display forms drop the trailing blank of the text.
  EXPECT_EQ(error_box_text(), "Code: 78 Invalid Number Of Parameters");
  EXPECT_EQ(error_stop_text(), "Error: 78 - Invalid Number Of Parameters");

  post_error(err::kKeyFileMustBeRebuilt);
  EXPECT_EQ(error_box_text(), "Code: 46 Key File Must Be Rebuilt");
  EXPECT_EQ(error_stop_text(), "Error: 46 - Key File Must Be Rebuilt");
  post_error(305);
  EXPECT_EQ(error_box_text(), "Code: 305 Access Denied");
}

TEST(CurrentError, ClearGivesCodeZeroBlanksAndNoFile) {
  set_error_file("REPORT.TXT");
  post_error(err::kFileNotFound);
  EXPECT_EQ(error_file(), "REPORT.TXT");  // posting leaves the file name alone
  clear_error();
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(error_message(), std::string(80, ' '));
  EXPECT_EQ(error_file(), "");
}

// A DOS number and a store code are different things: neither becomes the
// other without read_error or write_error saying how.
static_assert(!std::is_convertible_v<rt::DosError, ErrorCode>);
static_assert(!std::is_convertible_v<ErrorCode, rt::DosError>);
static_assert(!std::is_constructible_v<ErrorCode, rt::DosError>);

TEST(CurrentError, WriteFailuresMapAboveEighteenToAccessDeniedButAFullDiskToItsOwnCode) {
  EXPECT_EQ(write_error(rt::DosError{2}), 2);
  EXPECT_EQ(write_error(rt::DosError{18}), 18);
  EXPECT_EQ(write_error(rt::DosError{19}), err::kAccessDenied);
  EXPECT_EQ(write_error(rt::DosError{29}), err::kAccessDenied);
  EXPECT_EQ(write_error(rt::DosError{39}), 339);
  EXPECT_EQ(message_text(write_error(rt::DosError{39})), "Handle Disk Full");
  // The host's "no space left" arrives as DOS 39.
  EXPECT_EQ(write_error(rt::dos_error_from_errno(ENOSPC, rt::IoKind::kWrite)), err::kDiskFull);
  EXPECT_EQ(write_error(rt::dos_error_from_errno(EDQUOT, rt::IoKind::kWrite)), err::kDiskFull);
}

}  // namespace
}  // namespace vtl::store
