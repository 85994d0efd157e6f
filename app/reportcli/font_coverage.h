// Which characters a TrueType font has glyphs for, read from its character
// map (the 'cmap' table, formats 4 and 12 of the Unicode subtables), so that
// a character the font lacks is told instead of printed as an empty box.
// A damaged or unknown file is an error, never a crash: every offset read
// is checked against the file's size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::reportcli {

class FontCoverage {
 public:
  // The coverage of the font file's bytes; nullopt with `error` set when
  // they hold no usable Unicode character map.
  static std::optional<FontCoverage> read(std::string_view ttf, std::string& error);
  bool has(char32_t c) const;

 private:
  struct Range {
    char32_t first, last;
  };
  std::vector<Range> ranges_;  // sorted, characters with a glyph other than 0
};

// The Unicode monospace font PDF pages use: $VTL_PDF_FONT when set, else
// DejaVu Sans Mono (fonts-dejavu-core) where the system keeps its fonts;
// empty when none is found. `bold` asks for the bold face beside it
// (DejaVuSansMono-Bold.ttf), empty when there is none.
std::string unicode_font_path(bool bold = false);

}  // namespace vtl::reportcli
