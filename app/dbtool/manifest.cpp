/*
 * Turns the description of a backup into JSON text and back. Writing checks nothing and puts out
 * what the Manifest holds. Reading tests the version first, then each file entry, then the list of
 * problems, and stops at the first fault with a message in `error`, so the caller gets a whole
 * Manifest or none. Both directions spell the member names out for themselves, so a name changed
 * in one must be changed in the other.
 */
#include "app/dbtool/manifest.h"

#include <ctime>
#include <nlohmann/json.hpp>
#include <set>

#include "app/dbtool/data_set.h"
#include "app/dbtool/sha256.h"
#include "runtime/types/shown_text.h"

namespace vtl::dbtool {

// ordered_json keeps the members in the order they are set here, where plain json would sort them
// by name.
std::string manifest_text(const Manifest& m) {
  nlohmann::ordered_json j;
  j["vitalogue-backup"] = kManifestVersion;
  j["created"] = m.created;
  j["files"] = nlohmann::ordered_json::array();
  for (const ManifestEntry& e : m.files)
    j["files"].push_back({{"name", e.name}, {"size", e.size}, {"sha256", e.sha256}});
  if (!m.findings.empty()) j["as-is"] = m.findings;
  return j.dump(1) + "\n";
}

std::optional<Manifest> parse_manifest(std::string_view text, std::string& error) {
  const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "its manifest is not valid JSON";
    return std::nullopt;
  }
  const auto version = j.find("vitalogue-backup");
  // The integer test is needed because the comparison alone would also take 1.0 as equal to 1.
  if (version == j.end() || !version->is_number_integer() || *version != kManifestVersion) {
    error = "its manifest is not one of this program's (version 1)";
    return std::nullopt;
  }
  Manifest m;
  // A missing or non-text time is no fault; m.created then stays empty.
  if (auto c = j.find("created"); c != j.end() && c->is_string()) m.created = *c;
  const auto files = j.find("files");
  if (files == j.end() || !files->is_array()) {
    error = "its manifest lists no files";
    return std::nullopt;
  }
  std::set<std::string> seen;
  for (const nlohmann::json& f : *files) {
    // Each contains() must come before its f[...], since reading an absent member of a const
    // object is undefined. A size of -1 or 1.5 is not unsigned and is refused.
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("size") ||
        !f["size"].is_number_unsigned() || !f.contains("sha256") || !f["sha256"].is_string()) {
      error = "its manifest has an entry without name, size or sum";
      return std::nullopt;
    }
    ManifestEntry e{f["name"].get<std::string>(), f["size"].get<std::uint64_t>(),
                    f["sha256"].get<std::string>()};
    // From here on the name is known to be a set file name, so the messages below show it as it
    // is.
    if (!is_set_file_name(e.name)) {
      error = "its manifest names \"" + rt::shown(e.name) + "\", which is no data, key or memo file";
      return std::nullopt;
    }
    if (!is_sha256_hex(e.sha256)) {
      error = "its manifest has a malformed sum for " + e.name;
      return std::nullopt;
    }
    if (!seen.insert(e.name).second) {
      error = "its manifest names " + e.name + " twice";
      return std::nullopt;
    }
    m.files.push_back(std::move(e));
  }
  if (m.files.empty()) {
    error = "its manifest lists no files";
    return std::nullopt;
  }
  if (const auto as_is = j.find("as-is"); as_is != j.end()) {
    if (!as_is->is_array()) {
      error = "its manifest's list of problems is no list";
      return std::nullopt;
    }
    for (const nlohmann::json& f : *as_is) {
      if (!f.is_string()) {
        error = "its manifest's list of problems holds something else than lines";
        return std::nullopt;
      }
      m.findings.push_back(f.get<std::string>());
    }
  }
  return m;
}

std::string utc_now_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace vtl::dbtool
