/*
 * Builds ids and URLs from the bytes of a record's own values alone, so equal input gives equal
 * names on every run. Member IDs and categories go through upper before hex or fnv1a, so a change
 * of letter case leaves an id as it was. full_url hashes the finished type and id, so a change to
 * the layout of an id changes its URL as well.
 */
#include "app/health/fhir_names.h"

#include <cstdio>

#include "runtime/types/case_table.h"
#include "runtime/types/day_number.h"

namespace vtl::health::fhir {

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis) {
  std::uint64_t h = basis;
  for (unsigned char c : bytes) {
    h ^= c;
    // The product wraps modulo 2^64, as the hash needs, hence the unsigned type. Empty input
    // returns the basis itself.
    h *= 0x100000001b3ULL;
  }
  return h;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // As unsigned char, a byte above 127 stays positive; a negative value would index outside
  // kDigits. Byte 0x9A gives "9a".
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

std::string upper(std::string_view cp437) {
  std::string out(cp437);
  const rt::CaseTable& cases = rt::case_table();
  for (char& c : out) c = static_cast<char>(cases.upper(static_cast<std::uint8_t>(c)));
  return out;
}

std::string patient_id(std::string_view member_id) { return "vtl-p-" + hex(upper(member_id)); }
std::string coverage_id(std::string_view member_id) { return "vtl-v-" + hex(upper(member_id)); }

std::string observation_id(std::string_view member_id, std::string_view what) {
  return "vtl-o-" + hex(upper(member_id)) + "-" + std::string(what);
}

std::string entry_id(char kind, std::string_view member_id, std::int32_t date, std::string_view category,
                     int slot) {
  char day[16] = "0";
  // Zero padding keeps real dates at eight digits: 5 March 2024 gives "20240305".
  if (date != 0) {
    const rt::CivilDate d = rt::civil_from_day_number(date);
    std::snprintf(day, sizeof day, "%04d%02d%02d", d.year, d.month, d.day);
  }
  char cat[20];
  std::snprintf(cat, sizeof cat, "%016llx", static_cast<unsigned long long>(fnv1a(upper(category))));
  return std::string("vtl-") + kind + "-" + hex(upper(member_id)) + "-" + day + "-" + cat + "-" +
         std::to_string(slot);
}

std::string full_url(std::string_view resource_type, std::string_view id) {
  const std::string name = std::string(resource_type) + "/" + std::string(id);
  const std::uint64_t hi = fnv1a(name);
  // Starting from another basis gives a second 64 bits for the same name. Changing the word would
  // change every URL.
  const std::uint64_t lo = fnv1a(name, fnv1a("vitalogue"));
  unsigned char b[16];
  for (int i = 0; i < 8; ++i) {
    // The highest byte goes first by shifting (56 bits for i = 0, none for i = 7), so the
    // machine's byte order has no effect.
    b[i] = static_cast<unsigned char>(hi >> (56 - 8 * i));
    b[8 + i] = static_cast<unsigned char>(lo >> (56 - 8 * i));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x80);  // version 8
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // variant 10
  const std::string h = hex(std::string_view(reinterpret_cast<const char*>(b), 16));
  return "urn:uuid:" + h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

}  // namespace vtl::health::fhir
