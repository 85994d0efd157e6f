// The character set of a txt report or card written to standard output.
// The report file itself is code page 437 with CR LF line ends, byte for
// byte as the screen report writes it; that stays so for -o and printing.
// On standard output the user's locale decides (UTF-8 with LF line ends
// where LC_ALL, LC_CTYPE or LANG names UTF-8), or --encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vtl::reportcli {

enum class Encoding { cp437, utf8 };

// Whether the locale's character set is UTF-8: the first of LC_ALL,
// LC_CTYPE and LANG that is set names it.
bool utf8_locale();

// "cp437" or "utf-8" (any case, "utf8" too); nullopt for another.
std::optional<Encoding> encoding_named(std::string_view name);

// The encoding when none was asked for: the locale's on standard output,
// the report file's (cp437) in a file.
Encoding default_encoding(bool to_stdout);

// A code page 437 text with CR LF line ends in `e`: as it stands for
// cp437, else UTF-8 with LF line ends.
std::string encoded(std::string_view cp437_crlf, Encoding e);
// Only the line ends of a text with CR LF line ends: LF for utf8.
std::string with_line_ends(std::string_view crlf, Encoding e);

}  // namespace vtl::reportcli
