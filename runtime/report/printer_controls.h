// The printer control file PRINTER.CTL: printer types, each with named
// control sequences that reports print (a form feed at the foot of a page).
//
// Format (plain text, one setting a line):
//
//   # Lines starting with '#' and blank lines are comments.
//   [GENERIC PRINTER]
//   FORMFEED = \f
//   RESET    = \e@
//
// "[name]" starts a printer type; "NAME = value" gives one of its controls.
// Type and control names are compared without regard to letter case and to
// blanks around them. A value stands for its bytes: the text as written,
// with the escapes \f (form feed, 12), \r, \n, \t, \e (Esc, 27), \\ and \xHH
// (any byte, two hex digits). Blanks around the value are not part of it;
// write \x20 for a blank at either end. A control outside a type, a line
// that is neither, an unknown escape or a control given twice is an error
// naming its line.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vtl::rt::report {

inline constexpr std::string_view kPrinterControlFileName = "PRINTER.CTL";
inline constexpr std::string_view kGenericPrinter = "GENERIC PRINTER";
inline constexpr std::string_view kFormFeed = "FORMFEED";

class PrinterControls {
 public:
  // The built-in table used when no control file is found: the generic
  // printer with its form feed.
  static PrinterControls builtin();
  static std::optional<PrinterControls> parse(std::string_view text, std::string& error);
  static std::optional<PrinterControls> load(const std::filesystem::path& path, std::string& error);

  bool has_type(std::string_view type) const;
  // The bytes of a control of a type, or nullopt when either is unknown.
  std::optional<std::string> control(std::string_view type, std::string_view name) const;

 private:
  std::map<std::string, std::map<std::string, std::string>> types_;
};

// The first regular file named PRINTER.CTL in the directories, in order.
std::optional<std::filesystem::path> find_printer_control_file(std::span<const std::filesystem::path> dirs);

// The table reports use: installed by the program at start-up, the built-in
// one until then.
const PrinterControls& printer_controls();
// The FORMFEED control of the generic printer in that table, which follows
// every page sent to a printer (empty when the table has none).
std::string form_feed(const PrinterControls& controls = printer_controls());
void set_printer_controls(PrinterControls controls);

}  // namespace vtl::rt::report
