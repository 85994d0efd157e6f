/*
 * Turns the text of a control file into a two-level table, from printer type to control name to
 * raw bytes, and answers look-ups in it. Parsing and look-up put names through the same trimming
 * and upper-casing, which is what makes them match. The process shares one table, which
 * set_printer_controls() overwrites in place, so a reference obtained earlier then shows the new
 * contents.
 */
#include "runtime/report/printer_controls.h"

#include "runtime/program/program_files.h"
#include "runtime/types/text.h"

namespace vtl::rt::report {

namespace {

// Blanks and tabs around a line's parts; a line may end in a carriage
// return as well.
std::string_view trim(std::string_view s) { return rt::trim_right(rt::trim_left(s, " \t"), " \t\r"); }

std::string upper(std::string_view s) { return rt::ascii_upper(s); }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the decoded bytes to `out`: \x1B@ becomes byte 27 and then '@'. On false, `out` may hold
// the part decoded before the error, and `why` says what was wrong.
bool unescape(std::string_view v, std::string& out, std::string& why) {
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\') {
      out += v[i];
      continue;
    }
    if (++i == v.size()) {
      why = "a value ends in a lone backslash";
      return false;
    }
    switch (v[i]) {
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'e': out += '\x1B'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // A digit beyond the end of the value counts as -1, so a value ending in \x4 is refused
        // instead of being read past its end.
        const int h = i + 1 < v.size() ? hex(v[i + 1]) : -1, l = i + 2 < v.size() ? hex(v[i + 2]) : -1;
        if (h < 0 || l < 0) {
          why = "\\x needs two hex digits";
          return false;
        }
        out += static_cast<char>(h * 16 + l);
        i += 2;
        break;
      }
      default: why = std::string("unknown escape \\") + v[i]; return false;
    }
  }
  return true;
}

PrinterControls& installed() {
  static PrinterControls table = PrinterControls::builtin();
  return table;
}

}  // namespace

PrinterControls PrinterControls::builtin() {
  PrinterControls c;
  // Look-ups upper-case what they are asked for, so keys stored directly like this must already be
  // in upper case.
  c.types_[std::string(kGenericPrinter)][std::string(kFormFeed)] = "\f";
  return c;
}

std::optional<PrinterControls> PrinterControls::parse(std::string_view text, std::string& error) {
  PrinterControls c;
  std::map<std::string, std::string>* current = nullptr;
  int number = 0;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    // Comments and blank lines are counted too, so that the number in an error is the line's place
    // in the file.
    ++number;
    const std::string_view line = trim(raw);
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(number) + ": " + why;
      return std::nullopt;
    };
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      // The last character is tested first: a lone "[" fails there, before size() - 2 could wrap
      // round.
      if (line.back() != ']' || trim(line.substr(1, line.size() - 2)).empty())
        return fail("a printer type is written [NAME]");
      const std::string type = upper(trim(line.substr(1, line.size() - 2)));
      if (c.types_.contains(type)) return fail("printer type " + type + " is given twice");
      current = &c.types_[type];
      continue;
    }
    // The first '=' splits the line, so a value may contain more of them: "A = b=c" gives A the
    // value "b=c".
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected [PRINTER TYPE] or NAME = value");
    if (current == nullptr) return fail("a control before the first [PRINTER TYPE]");
    const std::string name = upper(trim(line.substr(0, eq)));
    if (name.empty()) return fail("a control needs a name");
    if (current->contains(name)) return fail("control " + name + " is given twice");
    std::string bytes, why;
    // Trimming comes before decoding, so a blank written as \x20 at either end survives.
    if (!unescape(trim(line.substr(eq + 1)), bytes, why)) return fail(why);
    (*current)[name] = std::move(bytes);
  }
  return c;
}

std::optional<PrinterControls> PrinterControls::load(const std::filesystem::path& path, std::string& error) {
  const auto text = read_program_file(path, error);
  if (!text) return std::nullopt;
  auto c = parse(*text, error);
  // Only parse errors get the path put in front; a read error already carries it.
  if (!c) error = path.string() + ": " + error;
  return c;
}

bool PrinterControls::has_type(std::string_view type) const { return types_.contains(upper(trim(type))); }

// A control written with nothing after its '=' is known and gives an empty string, which differs
// from nullopt.
std::optional<std::string> PrinterControls::control(std::string_view type, std::string_view name) const {
  auto t = types_.find(upper(trim(type)));
  if (t == types_.end()) return std::nullopt;
  auto n = t->second.find(upper(trim(name)));
  if (n == t->second.end()) return std::nullopt;
  return n->second;
}

std::optional<std::filesystem::path> find_printer_control_file(std::span<const std::filesystem::path> dirs) {
  return find_program_file(kPrinterControlFileName, dirs);
}

const PrinterControls& printer_controls() { return installed(); }
void set_printer_controls(PrinterControls controls) { installed() = std::move(controls); }

std::string form_feed(const PrinterControls& controls) {
  return controls.control(kGenericPrinter, kFormFeed).value_or(std::string());
}

}  // namespace vtl::rt::report
