/*
 * Drives showmessage(), stop_text() and reporterror() on a virtual screen with scripted keys. A
 * test fills the message lines or posts a store error, queues a snapshot and then the closing
 * keys, and only then makes the call, which uses up the script before it returns. What was on
 * screen is therefore judged afterwards from the snapshot, and the console is checked for having
 * been put back.
 */
#include "core/message_box.h"

#include <gtest/gtest.h>

#include "core/globals.h"
#include "runtime/screen/console.h"
#include "runtime/screen/virtual_backend.h"
#include "store/errors.h"

namespace vtl::app {
namespace {

using screen::Snapshot;
namespace keys = screen::keys;

// The box is centred: 9 rows from row 9, 53 columns from column 14; its
// lines start at row 11, column 18.
constexpr int kTop = 9, kLeft = 14, kLineRow = 11, kLineCol = 18;

// The message lines and the store's last error outlive a test, so both are cleared before and
// after each one.
class MessageBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msggroup.clear();
    store::clear_error();
    console_.blank(0x07);
  }
  void TearDown() override {
    msggroup.clear();
    store::clear_error();
  }
  // Runs `fn` when the next key is asked for, keeping what was shown.
  void look(Snapshot& into) {
    // The snapshot is filled later, through a reference, so it must live until the call under test
    // returns. Queue this before the key that closes the window, or the window is gone when the
    // picture is taken.
    vb_.then([this, &into] { into = vb_.snapshot(); });
  }

  screen::VirtualBackend vb_;
  // Declared after vb_ because members are built in this order and the console is built on the
  // backend.
  screen::Console console_{vb_};
};

TEST_F(MessageBoxTest, LinesAreCentredAndClearedAfterwards) {
  const std::string full(45, 'X');  // exactly 45: shown unchanged
  msgline1 = full;
  msgline2 = "   Exactly twenty chars";  // leading blanks do not count: 13 + 20 + 12
  // msgline3 left blank
  Snapshot shown;
  look(shown);
  vb_.key(keys::kEnter);
  // Text in another colour is put under the box, so that merely blanking the area on closing would
  // fail the comparison with before.
  console_.put(kLineRow, kLineCol, "what the box covers", 0x1E);
  const screen::CellGrid before = console_.cells();
  showmessage();

  EXPECT_EQ(shown.text(kLineRow, kLineCol, 45), full);
  // 45 - 20 leaves 25 blanks, which cannot be halved; the odd one goes to the left.
  EXPECT_EQ(shown.text(kLineRow + 1, kLineCol, 45),
            std::string(13, ' ') + "Exactly twenty chars" + std::string(12, ' '));
  EXPECT_EQ(shown.text(kLineRow + 2, kLineCol, 45), std::string(45, ' '));
  for (int c = kLineCol; c < kLineCol + 45; ++c) EXPECT_EQ(shown.attr(kLineRow, c), 0x70) << c;

  EXPECT_TRUE(msgline1.blank());
  EXPECT_TRUE(msgline2.blank());
  EXPECT_TRUE(msgline3.blank());
  EXPECT_TRUE(console_.cells() == before) << "the box must restore what it covered";
}

TEST_F(MessageBoxTest, FrameAndOkButton) {
  msgline1 = "Hello";
  Snapshot s;
  look(s);
  vb_.key(keys::kEnter);
  showmessage();

  EXPECT_EQ(s.byte(kTop, kLeft), 0xDB);
  EXPECT_EQ(s.byte(kTop, kLeft + 52), 0xDB);
  EXPECT_EQ(s.byte(kTop + 8, kLeft), 0xDB);
  EXPECT_EQ(s.byte(kTop + 8, kLeft + 52), 0xDB);
  // The corners belong to the sides and carry 0xDB, so the top and bottom edges are checked from
  // column 15 to 65 only, one short of the corner at each end.
  for (int c = kLeft + 1; c <= kLeft + 51; ++c) {
    EXPECT_EQ(s.byte(kTop, c), 0xDF) << c;
    EXPECT_EQ(s.byte(kTop + 8, c), 0xDC) << c;
    EXPECT_EQ(s.attr(kTop, c), 0x74) << c;
  }
  for (int r = kTop + 1; r <= kTop + 7; ++r) {
    EXPECT_EQ(s.byte(r, kLeft), 0xDB) << r;
    EXPECT_EQ(s.byte(r, kLeft + 52), 0xDB) << r;
    EXPECT_EQ(s.attr(r, kLeft), 0x74) << r;
  }
  // Outside the box nothing changed.
  EXPECT_EQ(s.attr(kTop - 1, kLeft), 0x07);
  EXPECT_EQ(s.attr(kTop, kLeft - 1), 0x07);
  // The Ok button at row 7, column 24 of the box, holding the cursor.
  EXPECT_EQ(s.text(kTop + 6, kLeft + 23, 7), "  Ok  |");
  // Places in the box count from 1, so its row 7, column 24 is screen row 15, column 37. The O is
  // the third character of the button, at column 39, and has an attribute of its own.
  EXPECT_EQ(s.attr(kTop + 6, kLeft + 23), 0x47);
  EXPECT_EQ(s.attr(kTop + 6, kLeft + 25), 0x4F);  // the O
}

TEST_F(MessageBoxTest, OnlyOkClosesTheBox) {
  struct Case {
    const char* name;
    int key;
  };
  const Case closing[] = {{"Enter", keys::kEnter},
                          {"Esc", keys::kEsc},
                          {"O on the button", 'o'},
                          {"Alt+O", keys::alt('O')},
                          {"Space", ' '}};
  for (const auto& c : closing) {
    msgline1 = "Hello";
    // Keys that are not Ok leave the box open; the closing key must be the
    // last one used.
    vb_.keys({'x', keys::kTab, keys::kDown, c.key});
    showmessage();
    // Nothing pending means that the last key closed the box. Had Tab closed it, two keys would be
    // left.
    EXPECT_EQ(vb_.pending(), 0u) << c.name;
    EXPECT_EQ(console_.window_depth(), 0) << c.name;
  }
}

TEST_F(MessageBoxTest, F1ShowsTheBoxTopic) {
  std::string asked;
  console_.set_help_provider([&](std::string_view topic) -> std::optional<screen::HelpText> {
    asked = topic;
    return screen::HelpText{"Message", {"This box tells you something."}};
  });
  msgline1 = "Hello";
  Snapshot help;
  // The snapshot is taken when the help window waits for its key; Esc then closes the help and
  // Enter the box beneath it.
  vb_.key(keys::kF1);
  look(help);
  vb_.keys({keys::kEsc, keys::kEnter});
  showmessage();
  EXPECT_EQ(asked, "showmessage");
  EXPECT_TRUE(help.find("This box tells you something.")) << help.text();
  EXPECT_EQ(vb_.pending(), 0u);
}

TEST(StopText, PartsAreJoinedAndPaddedTo180) {
  // Line feed comes first here, the reverse of the usual order, and the expected texts depend on
  // it.
  const std::string crlf = "\x0A\x0D";
  struct Case {
    std::optional<std::string_view> cause;
    std::string file;
    store::ErrorCode code;
    std::string expected;
  };
  // A missing cause or an empty file name drops its whole line, label included, and the rest moves
  // up.
  const Case cases[] = {
      {"MEDPERSON File could not be opened", "", 73,
       "Cause: MEDPERSON File could not be opened" + crlf + "Error: 73 - Memo File Missing" + crlf},
      {"Cannot Locate Selected File", "REPORT.TXT", 2,
       "Cause: Cannot Locate Selected File" + crlf + "File : REPORT.TXT" + crlf +
           "Error: 2 - File Not Found" + crlf},
      {std::nullopt, "", 46, "Error: 46 - Key File Must Be Rebuilt" + crlf},
      {std::nullopt, "X.TXT", 2, "File : X.TXT" + crlf + "Error: 2 - File Not Found" + crlf},
  };
  for (const auto& c : cases) {
    store::post_error(c.code);
    // Set even when empty, so that the name from the case before cannot appear in this text.
    store::set_error_file(c.file);
    const std::string text = stop_text(c.cause);
    ASSERT_EQ(text.size(), kStopTextWidth);
    EXPECT_EQ(text.substr(0, c.expected.size()), c.expected) << c.expected;
    // From the end of the expected part up to position 180 there may be nothing but blanks.
    EXPECT_EQ(text.find_first_not_of(' ', c.expected.size()), std::string::npos) << c.expected;
  }
  store::clear_error();
}

TEST(StopText, LongCauseIsCutAt180) {
  store::post_error(2);
  const std::string cause(200, 'c');
  const std::string text = stop_text(cause);
  // The label takes 7 of the 180 characters, which leaves 173 for the cause; the error line no
  // longer fits and is lost.
  EXPECT_EQ(text, "Cause: " + std::string(173, 'c'));
  store::clear_error();
}

TEST_F(MessageBoxTest, ReportErrorShowsTheStopWindowOnlyForAnError) {
  // No error: nothing is shown (a wait for a key would throw ScriptExhausted).
  EXPECT_FALSE(reporterror("MEDPERSON File could not be opened"));
  EXPECT_EQ(vb_.presents(), 0);

  store::post_error(73);
  Snapshot shown;
  look(shown);
  vb_.key(keys::kEnter);
  EXPECT_TRUE(reporterror("MEDPERSON File could not be opened"));
  EXPECT_TRUE(shown.find("Cause: MEDPERSON File could not be opened")) << shown.text();
  EXPECT_TRUE(shown.find("Error: 73 - Memo File Missing")) << shown.text();
  EXPECT_EQ(console_.window_depth(), 0);
}

}  // namespace
}  // namespace vtl::app
