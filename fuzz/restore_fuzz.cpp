// libFuzzer target of what db restore reads from an archive, in memory: the
// input is the archive (a tar.gz); it is read through the archive reader
// the restore uses, the first member must be the manifest, which the
// manifest parser reads, and every other member is read to its end and
// checked against its entry (listed once, the size the archive gives and
// the size and SHA-256 sum the manifest gives), as the restore checks it
// before a byte of it is kept. Nothing may crash, hang, leak or read out of
// bounds; a member the checks pass must have exactly its manifest's size.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "app/dbtool/archive_io.h"
#include "app/dbtool/byte_stream.h"
#include "app/dbtool/manifest.h"
#include "app/dbtool/sha256.h"

namespace {

using namespace vtl::dbtool;

// The archive's bytes, handed out in pieces of at most 4 KiB (as a file is
// read), so that the reader meets members split across reads.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : rest_(bytes) {}
  std::ptrdiff_t read(std::span<std::uint8_t> out) override {
    const std::size_t n = std::min({out.size(), rest_.size(), std::size_t{4096}});
    std::copy_n(rest_.begin(), n, out.begin());
    rest_ = rest_.subspan(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::span<const std::uint8_t> rest_;
};

// The bytes of the current member, at most `limit` of them (more is a
// failure, as the restore refuses a member running past its manifest size).
bool read_member(ArchiveReader& reader, std::uint64_t limit, Sha256& sum, std::uint64_t& count) {
  std::vector<std::uint8_t> block(1 << 16);
  count = 0;
  for (;;) {
    const std::ptrdiff_t n = reader.read(block);
    if (n < 0) return false;
    if (n == 0) return true;
    count += static_cast<std::uint64_t>(n);
    if (count > limit) return false;
    sum.update({block.data(), static_cast<std::size_t>(n)});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MemorySource source({data, size});
  ArchiveReader reader(source);
  ArchiveReader::Member member;
  if (reader.next(member) != 1 || member.name != kManifestName || member.size > kMaxManifestSize) return 0;
  std::string text(static_cast<std::size_t>(member.size), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const std::ptrdiff_t n = reader.read({reinterpret_cast<std::uint8_t*>(text.data()) + got, text.size() - got});
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got != text.size()) return 0;
  std::string problem;
  const std::optional<Manifest> manifest = parse_manifest(text, problem);
  if (!manifest) return 0;
  // What the parser accepts, the manifest writer writes back the same.
  std::string again_problem;
  const std::optional<Manifest> again = parse_manifest(manifest_text(*manifest), again_problem);
  if (!again || again->files.size() != manifest->files.size() || again->created != manifest->created)
    __builtin_trap();

  std::set<std::string> seen;
  int r = 0;
  while ((r = reader.next(member)) == 1) {
    const auto entry = std::find_if(manifest->files.begin(), manifest->files.end(),
                                    [&](const ManifestEntry& e) { return e.name == member.name; });
    if (entry == manifest->files.end() || !seen.insert(member.name).second || member.size != entry->size) return 0;
    Sha256 sum;
    std::uint64_t count = 0;
    if (!read_member(reader, entry->size, sum, count)) return 0;
    if (count != entry->size || sum.hex() != entry->sha256) return 0;
  }
  return 0;
}
