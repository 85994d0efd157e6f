// The one case table of the program: which letter is the upper-case partner
// of which. Typed entry in upper-case and capitalised fields, the hot
// letters of menus and buttons, and the keys that compare without case
// (store/keys/key_encoding.h) all go through it, so that what a field shows and
// the order of a key agree. Names the program defines (fields, files,
// keywords) fold ASCII only (runtime/types/text.h).
//
// By default the pairs are A-Z / a-z. The setting VTLCASE replaces them:
// "UPPER,lower", two strings of equal length around one comma in the middle
// (the value has odd length 2n+1 and its byte n is the comma, so a comma
// may itself be one of the letters). The characters at the same position
// are partners; a lower character that is itself one of the upper ones is
// left unchanged. The setting is code page 437 bytes, or UTF-8 text of
// characters the code page has ("ABCÉ,abcé" as a terminal types it). A
// malformed setting (UTF-8 with a character the code page lacks too) is
// ignored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vtl::rt {

class CaseTable {
 public:
  // The pairs A-Z / a-z.
  CaseTable();
  // The table a VTLCASE value gives, or nullopt when it is malformed.
  static std::optional<CaseTable> from_setting(std::string_view setting);
  // VTLCASE of the environment, the default when it is missing or malformed.
  static CaseTable from_environment();

  std::uint8_t upper(std::uint8_t c) const { return upper_[c]; }
  char upper(char c) const { return static_cast<char>(upper_[static_cast<std::uint8_t>(c)]); }

 private:
  void set_pairs(std::string_view upper, std::string_view lower);

  std::array<std::uint8_t, 256> upper_;
};

// The table in force: VTLCASE, read on first use, unless a ScopedCaseTable
// is installed.
const CaseTable& case_table();

// Installs a table for its lifetime (tests).
class ScopedCaseTable {
 public:
  explicit ScopedCaseTable(const CaseTable& table);
  ~ScopedCaseTable();
  ScopedCaseTable(const ScopedCaseTable&) = delete;
  ScopedCaseTable& operator=(const ScopedCaseTable&) = delete;

 private:
  const CaseTable* previous_;
  CaseTable mine_;
};

// The upper-case partner of c in the table in force (c when it has none).
inline char to_upper(char c) { return case_table().upper(c); }

}  // namespace vtl::rt
