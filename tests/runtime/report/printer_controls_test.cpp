/*
 * Checks how printer control text is parsed, what its errors say, and where the control file is
 * looked for. Parsing yields either a table asked by printer type and control name, or nothing
 * plus a message with the line number. The last test reads the real PRINTER.CTL from the source
 * tree.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "runtime/report/printer_controls.h"

namespace vtl::rt::report {
namespace {

TEST(PrinterControls, ParsesTypesControlsAndEscapes) {
  std::string error;
  // Names and values lose their outer blanks and the CR, while the blank inside the reset value
  // stays.
  auto c = PrinterControls::parse(
      "# comment\n\n[GENERIC PRINTER]\nFORMFEED = \\f\n[ Laser ]\r\nreset=\\e@\\x1b\\\\ x \n", error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->control("generic printer", "formfeed"), "\f");
  EXPECT_EQ(c->control("LASER", "RESET"), "\x1B@\x1B\\ x");
  // A known type that lacks a control does not borrow it from GENERIC PRINTER.
  EXPECT_FALSE(c->control("LASER", "FORMFEED"));
  EXPECT_FALSE(c->control("DOT MATRIX", "FORMFEED"));
}

TEST(PrinterControls, ErrorsNameTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"FORMFEED = \\f\n", "line 1: a control before the first [PRINTER TYPE]"},
      {"[A]\nFORMFEED\n", "line 2: expected [PRINTER TYPE] or NAME = value"},
      {"[A]\nX = \\q\n", "line 2: unknown escape \\q"},
      {"[A]\nX = \\x4\n", "line 2: \\x needs two hex digits"},
      {"[A]\nX = 1\nx = 2\n", "line 3: control X is given twice"},
      {"[A\n", "line 1: a printer type is written [NAME]"},
  };
  for (const auto& t : cases) {
    std::string error;
    EXPECT_FALSE(PrinterControls::parse(t.text, error)) << t.text;
    EXPECT_EQ(error, t.error) << t.text;
  }
}

TEST(PrinterControls, ShippedFileAndLookupOrder) {
  // The file shipped with the program parses and gives the form feed.
  std::string error;
  auto shipped = PrinterControls::load(VTL_SOURCE_DIR "/PRINTER.CTL", error);
  ASSERT_TRUE(shipped) << error;
  EXPECT_EQ(shipped->control(kGenericPrinter, kFormFeed), "\f");

  const auto base = std::filesystem::path(::testing::TempDir()) / "vtl_ctl_lookup";
  // The directory name is fixed, so leftovers of an earlier run must go first.
  std::filesystem::remove_all(base);
  std::filesystem::create_directories(base / "a");
  std::filesystem::create_directories(base / "b");
  std::ofstream(base / "b" / "PRINTER.CTL") << "[X]\n";
  const std::vector<std::filesystem::path> dirs{"", base / "a", base / "b"};
  EXPECT_EQ(find_printer_control_file(dirs), base / "b" / "PRINTER.CTL");
  std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace vtl::rt::report
