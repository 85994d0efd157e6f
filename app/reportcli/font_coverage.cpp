/*
 * Finds out which characters a TrueType font can draw, and where the font for the PDF pages lies.
 * FontCoverage::read goes from the table directory to the character map, picks the best Unicode
 * subtable and lets one of the two format readers list the covered codes. It then sorts and merges
 * them into separate ranges, on which the binary search in has() depends. unicode_font_path looks
 * only at the environment and the file system, so a path it returns still has to pass read().
 */
#include "app/reportcli/font_coverage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vtl::reportcli {

namespace {

// Big-endian reads within the bytes; false when they run past the end.
struct Reader {
  std::string_view b;
  bool u16(std::size_t at, std::uint32_t& v) const {
    if (at + 2 > b.size() || at + 2 < at) return false;
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended into the
    // upper bits.
    v = (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 8) | static_cast<unsigned char>(b[at + 1]);
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& v) const {
    std::uint32_t hi = 0, lo = 0;
    if (!u16(at, hi) || !u16(at + 2, lo)) return false;
    v = (hi << 16) | lo;
    return true;
  }
};

// Format 4: segments of 16-bit codes, each mapped by a delta or through
// the glyph array; a code whose glyph comes out 0 is not covered.
bool read_format4(const Reader& r, std::size_t at, std::vector<std::pair<char32_t, char32_t>>& out) {
  std::uint32_t seg_x2 = 0;
  if (!r.u16(at + 6, seg_x2) || seg_x2 % 2 != 0) return false;
  const std::size_t n = seg_x2 / 2;
  // Four parallel arrays follow the 14-byte header; the extra 2 skips the padding word between the
  // end codes and the start codes.
  const std::size_t ends = at + 14, starts = ends + seg_x2 + 2, deltas = starts + seg_x2, offsets = deltas + seg_x2;
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t end = 0, start = 0, delta = 0, offset = 0;
    if (!r.u16(ends + 2 * i, end) || !r.u16(starts + 2 * i, start) || !r.u16(deltas + 2 * i, delta) ||
        !r.u16(offsets + 2 * i, offset))
      return false;
    if (start > end || start == 0xFFFF) continue;
    for (std::uint32_t c = start; c <= end; ++c) {
      std::uint32_t glyph = 0;
      if (offset == 0) {
        // The sum wraps at 16 bits: code 0x41 with delta 0xFFE3 gives 0x10024, which is glyph
        // 0x24.
        glyph = (c + delta) & 0xFFFF;
      } else {
        // The offset counts from its own entry in the offsets array, so the address starts there
        // and not at the table.
        const std::size_t g = offsets + 2 * i + offset + 2 * (c - start);
        if (!r.u16(g, glyph)) return false;
        if (glyph != 0) glyph = (glyph + delta) & 0xFFFF;
      }
      if (glyph != 0) out.emplace_back(c, c);
    }
  }
  return true;
}

// Format 12: groups of 32-bit codes to consecutive glyphs.
bool read_format12(const Reader& r, std::size_t at, std::vector<std::pair<char32_t, char32_t>>& out) {
  std::uint32_t groups = 0;
  // A group takes 12 bytes, so a count the file has no room for is refused before the loop.
  if (!r.u32(at + 12, groups) || groups > r.b.size() / 12) return false;
  for (std::uint32_t i = 0; i < groups; ++i) {
    std::uint32_t first = 0, last = 0, glyph = 0;
    const std::size_t g = at + 16 + 12 * static_cast<std::size_t>(i);
    if (!r.u32(g, first) || !r.u32(g + 4, last) || !r.u32(g + 8, glyph) || first > last || last > 0x10FFFF) return false;
    if (glyph == 0) ++first;  // the first code maps to the missing glyph
    if (first <= last) out.emplace_back(first, last);
  }
  return true;
}

}  // namespace

std::optional<FontCoverage> FontCoverage::read(std::string_view ttf, std::string& error) {
  const Reader r{ttf};
  std::uint32_t tables = 0;
  if (!r.u16(4, tables)) {
    error = "it is no TrueType font (too short)";
    return std::nullopt;
  }
  std::size_t cmap = 0;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const std::size_t rec = 12 + 16 * static_cast<std::size_t>(i);
    if (rec + 16 > ttf.size()) break;
    if (ttf.substr(rec, 4) == "cmap") {
      std::uint32_t off = 0;
      r.u32(rec + 8, off);
      cmap = off;
    }
  }
  if (cmap == 0) {
    error = "it has no character map";
    return std::nullopt;
  }
  std::uint32_t subtables = 0;
  r.u16(cmap + 2, subtables);
  // The Unicode subtables: full repertoire (format 12) first, else the BMP.
  std::size_t best = 0;
  int best_rank = 0;
  for (std::uint32_t i = 0; i < subtables; ++i) {
    std::uint32_t platform = 0, encoding = 0, off = 0, format = 0;
    const std::size_t rec = cmap + 4 + 8 * static_cast<std::size_t>(i);
    if (!r.u16(rec, platform) || !r.u16(rec + 2, encoding) || !r.u32(rec + 4, off)) break;
    if (!r.u16(cmap + off, format)) continue;
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    const int rank = !unicode ? 0 : format == 12 ? 2 : format == 4 ? 1 : 0;
    // Only a higher rank replaces the choice, so the first of two equal subtables is kept.
    if (rank > best_rank) {
      best_rank = rank;
      best = cmap + off;
    }
  }
  std::vector<std::pair<char32_t, char32_t>> found;
  const bool ok = best_rank == 2 ? read_format12(r, best, found) : best_rank == 1 && read_format4(r, best, found);
  if (!ok) {
    error = best_rank == 0 ? "it has no Unicode character map" : "its character map is damaged";
    return std::nullopt;
  }
  std::sort(found.begin(), found.end());
  FontCoverage f;
  for (const auto& [a, b] : found) {
    // Neighbours join as well as overlaps: 0x41 and 0x42, listed singly by format 4, become one
    // range. The maximum matters when a range lies inside the one before it.
    if (!f.ranges_.empty() && a <= f.ranges_.back().last + 1) {
      f.ranges_.back().last = std::max(f.ranges_.back().last, b);
    } else {
      f.ranges_.push_back({a, b});
    }
  }
  return f;
}

bool FontCoverage::has(char32_t c) const {
  // The search gives the first range starting after c, so only the range before it can hold c.
  // With 0x20-0x7E and 0xA0-0xFF, 0x85 leads back to the first range and fails on its end.
  auto it = std::upper_bound(ranges_.begin(), ranges_.end(), c, [](char32_t v, const Range& r) { return v < r.first; });
  return it != ranges_.begin() && c <= std::prev(it)->last;
}

std::string unicode_font_path(bool bold) {
  namespace fs = std::filesystem;
  const std::string name = bold ? "DejaVuSansMono-Bold.ttf" : "DejaVuSansMono.ttf";
  std::error_code ec;
  // A font set here is returned unchecked for the regular face. The bold face is then looked for
  // only in the same directory, never among the system's fonts.
  if (const char* set = std::getenv("VTL_PDF_FONT"); set != nullptr && *set != '\0') {
    if (!bold) return set;
    const fs::path beside = fs::path(set).parent_path() / name;
    return fs::is_regular_file(beside, ec) ? beside.string() : std::string();
  }
  std::vector<fs::path> dirs = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/TTF", "/usr/share/fonts/dejavu",
                                "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0')
    dirs.push_back(fs::path(home) / ".local/share/fonts");
  for (const fs::path& d : dirs)
    if (fs::is_regular_file(d / name, ec)) return (d / name).string();
  return {};
}

}  // namespace vtl::reportcli
