/*
 * Builds byte-to-byte upper-case maps and picks the one in force. The environment's map is made
 * once and kept, while a pointer shared by the whole process overrides it as long as a scoped
 * object lives. A setting is converted to code page bytes first, so that one letter is one byte
 * when the halves are paired.
 */
#include "runtime/types/case_table.h"

#include <cstdlib>
#include <string>

#include "runtime/types/cp437.h"

namespace vtl::rt {

namespace {

constexpr std::string_view kDefaultUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kDefaultLower = "abcdefghijklmnopqrstuvwxyz";

const CaseTable* g_installed = nullptr;

const CaseTable& environment_table() {
  static const CaseTable t = CaseTable::from_environment();
  return t;
}

}  // namespace

CaseTable::CaseTable() { set_pairs(kDefaultUpper, kDefaultLower); }

void CaseTable::set_pairs(std::string_view upper, std::string_view lower) {
  for (std::size_t c = 0; c < 256; ++c) upper_[c] = static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < lower.size() && i < upper.size(); ++i) {
    // A character that is itself an upper-case letter keeps its value.
    if (upper.find(lower[i]) != std::string_view::npos) continue;
    upper_[static_cast<std::uint8_t>(lower[i])] = static_cast<std::uint8_t>(upper[i]);
  }
}

std::optional<CaseTable> CaseTable::from_setting(std::string_view setting) {
  const std::optional<std::string> bytes = cp437_from_setting(setting);
  if (!bytes) return std::nullopt;
  // The view now points into the local string, which lives until set_pairs has copied the letters.
  setting = *bytes;
  if (setting.size() % 2 == 0 || setting.size() < 3) return std::nullopt;
  // For "AB,ab" the size is 5 and n is 2, so the halves are bytes 0-1 and 3-4.
  const std::size_t n = setting.size() / 2;
  if (setting[n] != ',') return std::nullopt;
  CaseTable t;
  t.set_pairs(setting.substr(0, n), setting.substr(n + 1));
  return t;
}

CaseTable CaseTable::from_environment() {
  const char* v = std::getenv("VTLCASE");
  if (v == nullptr) return CaseTable();
  return from_setting(v).value_or(CaseTable());
}

const CaseTable& case_table() { return g_installed ? *g_installed : environment_table(); }

ScopedCaseTable::ScopedCaseTable(const CaseTable& table) : previous_(g_installed), mine_(table) {
  g_installed = &mine_;
}

// Scopes must end in reverse order, since each puts back the pointer it found.
ScopedCaseTable::~ScopedCaseTable() { g_installed = previous_; }

}  // namespace vtl::rt
