// The manifest of a backup: the first member of the archive, a JSON object
// naming every file of the set with its size and SHA-256 sum.
//
//   {"vitalogue-backup": 1, "created": "2026-12-24T18:00:00Z",
//    "files": [{"name": "MEDCATEG.DAT", "size": 1234, "sha256": "..."}, ...]}
//
// A backup of damaged files taken as they are (--as-is) adds
// "as-is": ["MEDCATEG.K01: ...", ...], the problems verify found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::dbtool {

inline constexpr const char* kManifestName = "vitalogue-manifest.json";
inline constexpr int kManifestVersion = 1;
// A manifest larger than this is no manifest of ours.
inline constexpr std::size_t kMaxManifestSize = 64 * 1024;

struct ManifestEntry {
  std::string name;
  std::uint64_t size = 0;
  std::string sha256;
};

struct Manifest {
  std::string created;  // UTC, ISO 8601
  std::vector<ManifestEntry> files;
  std::vector<std::string> findings;  // --as-is: what verify found
};

std::string manifest_text(const Manifest& m);
// Nullopt with `error` set for anything but a manifest of this version
// naming distinct files of the set with sizes and well-formed sums.
std::optional<Manifest> parse_manifest(std::string_view text, std::string& error);

// Now, UTC, as the manifest writes it.
std::string utc_now_text();

}  // namespace vtl::dbtool
