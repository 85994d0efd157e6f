/*
 * Keeps a whole file system in one mutex-guarded state that the file system object and its open
 * handles share. Public calls take the mutex, turn the path into a map key, look for an exact or
 * case-insensitive match and then work on the node behind it. Opening checks the request against
 * the node's holders and registers the new handle there; closing the handle removes its entry and
 * its regions. A simulated crash raises a generation number, which cuts off older handles without
 * having to find them. The helpers inside the state take no lock, so their callers must already
 * hold it.
 */
#include "runtime/fs/mem_file_system.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "runtime/fs/share_rules.h"
#include "runtime/types/text.h"
#include "runtime/fs/path_names.h"

namespace vtl::rt {
namespace {

// One open handle's access and sharing. The owner pointer serves only as an identity to compare
// and is never dereferenced.
struct Holder {
  const void* owner;
  share::Request req;
};

// A locked range covers offset up to but not including offset + length; lock_region refuses ranges
// whose end would overflow.
struct Region {
  const void* owner;
  std::uint64_t offset;
  std::uint64_t length;
};

// The file itself, apart from its name. The map and every handle share ownership, so a handle can
// still reach its node after a crash has erased the name.
struct Node {
  MemFileSystem::Bytes data;
  std::optional<MemFileSystem::Bytes> committed;  // none: never made durable
  bool read_only = false;
  std::vector<Holder> holders;
  std::vector<Region> regions;
};

// The key of a path. With a current directory set, a relative path is
// taken from it and "." and ".." are resolved as the host resolves them
// (without links); without one, names stay as given.
std::string normalise(std::string_view path, const std::string& cwd = {}) {
  // With "/work" as current directory, "../a//b/./C.DAT" becomes "/a/b/C.DAT": ".." drops "work",
  // while empty parts and "." are skipped. A ".." at the root is ignored, and a path that resolves
  // to nothing gives "/".
  if (!cwd.empty()) {
    std::string whole = path.starts_with('/') ? std::string(path) : cwd + "/" + std::string(path);
    std::vector<std::string> parts;
    // The bound includes whole.size() so that a path ending in '/' yields one last empty part,
    // which is skipped; the step past the end then stops the loop.
    for (std::size_t at = 0; at <= whole.size();) {
      std::size_t slash = whole.find('/', at);
      if (slash == std::string::npos) slash = whole.size();
      const std::string part = whole.substr(at, slash - at);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      at = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
  }
  // Without a current directory only the spelling is tidied: leading "./" goes, runs of '/' shrink
  // to one and a trailing '/' is dropped, so "./DIR//A/" becomes "DIR/A". A ".." stays in the key,
  // and an empty path stays empty.
  std::string p(path);
  while (p.size() > 2 && p.compare(0, 2, "./") == 0) p.erase(0, 2);
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string parent_of(const std::string& p) { return directory_of(p); }

}  // namespace

struct MemFileSystem::State {
  mutable std::mutex mu;
  // The ordered map gives sorted file names and makes the choice among names differing only in
  // case predictable.
  std::map<std::string, std::shared_ptr<Node>> files;
  std::vector<std::string> directories;
  std::string cwd;  // empty: relative names are keys as they stand
  std::uint64_t generation = 0;  // bumped by crash: older handles are dead
  std::optional<std::uint64_t> capacity;
  std::function<bool(std::string_view)> written_back;

  // Summed afresh on each call, so no running total has to be kept in step with writes, removals
  // and crashes.
  std::uint64_t used() const {
    std::uint64_t n = 0;
    for (const auto& [key, node] : files) n += node->data.size();
    return n;
  }
  // How many bytes a file may grow by before the disk is full.
  std::uint64_t room() const {
    if (!capacity) return UINT64_MAX;
    const std::uint64_t u = used();
    // The capacity may be set below what is already stored; the room is then 0 instead of a
    // wrapped, huge difference.
    return u >= *capacity ? 0 : *capacity - u;
  }

  // The key of an existing file for path, or "".
  std::string find(std::string_view path) const {
    const std::string p = normalise(path, cwd);
    if (files.count(p) != 0) return p;
    const std::string dir = parent_of(p);
    const std::string_view base = base_name(p);
    for (const auto& [key, node] : files) {
      // Folders must match exactly; only the last component may differ in case. ASCII case folding
      // keeps the length, so keys of another size can be passed over.
      if (parent_of(key) != dir || key.size() != p.size()) continue;
      if (rt::equal_ascii_nocase(base_name(key), base)) return key;  // first in byte order
    }
    return "";
  }

  // A directory is one made explicitly or any proper prefix of a stored file or directory. The
  // expected argument is a normalised path.
  bool is_dir(const std::string& p) const {
    if (p.empty() || p == "/" || p == ".") return true;
    if (std::find(directories.begin(), directories.end(), p) != directories.end()) return true;
    // The slash keeps "DIR" from being taken for a parent of "DIRX/A".
    const std::string prefix = p + "/";
    for (const auto& [key, node] : files) {
      if (key.compare(0, prefix.size(), prefix) == 0) return true;
    }
    for (const auto& d : directories) {
      if (d.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }

  // Error 3 when some directory on the way to p is an existing file.
  DosError check_parents(const std::string& p) const {
    // For "A/B/C" this tests "A/B" and then "A". Relative paths end at the empty parent, absolute
    // ones at "/", which is its own parent and would otherwise loop forever.
    for (std::string dir = parent_of(p); !dir.empty() && dir != "/"; dir = parent_of(dir)) {
      if (files.count(dir) != 0) return dos::kPathNotFound;
    }
    return dos::kOk;
  }
};

namespace {

// Each operation takes the lock and then tests alive() before it touches the node, since a crash
// may have come between two calls.
class MemFile final : public File {
 public:
  MemFile(std::shared_ptr<MemFileSystem::State> state, std::shared_ptr<Node> node, std::string path,
          std::uint8_t mode, const share::Request& req)
      : state_(std::move(state)), node_(std::move(node)), path_(std::move(path)), mode_(mode), req_(req),
        generation_(state_->generation) {}

  ~MemFile() override {
    std::lock_guard lock(state_->mu);
    // After a crash the holders and regions have already been dropped, so nothing of this handle
    // is left to release.
    if (!alive()) return;
    std::erase_if(node_->holders, [this](const Holder& h) { return h.owner == this; });
    std::erase_if(node_->regions, [this](const Region& r) { return r.owner == this; });
  }

  IoResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return {dos::kInvalidHandle, 0};
    if (!req_.read) return {dos::kAccessDenied, 0};
    const auto& d = node_->data;
    // Reading at or past the end succeeds with 0 bytes, and a read across the end is cut short: 5
    // bytes asked at offset 8 of a 10-byte file return 2.
    if (offset >= d.size()) return {dos::kOk, 0};
    const std::size_t n = std::min<std::uint64_t>(out.size(), d.size() - offset);
    std::copy_n(d.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
    return {dos::kOk, n};
  }

  IoResult write_at(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return {dos::kInvalidHandle, 0};
    if (!req_.write) return {dos::kAccessDenied, 0};
    // Testing the offset first keeps the subtraction from wrapping. A write past this limit stores
    // nothing, unlike one that meets a full disk.
    if (offset > MemFileSystem::kMaxFileSize || data.size() > MemFileSystem::kMaxFileSize - offset) {
      return {dos::kHandleDiskFull, 0};
    }
    auto& d = node_->data;
    std::size_t n = data.size();
    bool full = false;
    if (offset + n > d.size()) {
      // Only growth uses up room; overwriting existing bytes works even on a full disk. With 10
      // bytes of room and a 40-byte file, 20 bytes at offset 45 need 25. The gap of 5 fits, so n
      // becomes 40 + 10 - 45 = 5, the file ends at 50 and the call reports a full disk with 5
      // bytes written.
      const std::uint64_t room = state_->room();
      const std::uint64_t end = std::max<std::uint64_t>(d.size(), offset);
      if (end - d.size() > room) return {dos::kHandleDiskFull, 0};  // not even the gap fits
      if (offset + n - d.size() > room) {
        n = static_cast<std::size_t>(d.size() + room - offset);
        full = true;
      }
    }
    // A gap between the old end and the offset is filled with zeros.
    if (d.size() < offset + n) d.resize(offset + n, 0);
    std::copy_n(data.begin(), n, d.begin() + static_cast<std::ptrdiff_t>(offset));
    return {full ? dos::kHandleDiskFull : dos::kOk, n};
  }

  DosError size(std::uint64_t& out) override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return dos::kInvalidHandle;
    out = node_->data.size();
    return dos::kOk;
  }

  DosError truncate(std::uint64_t size) override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return dos::kInvalidHandle;
    if (!req_.write) return dos::kAccessDenied;
    if (size > MemFileSystem::kMaxFileSize) return dos::kHandleDiskFull;
    // Growing is all or nothing here: if the added zeros do not fit, the size stays as it was.
    // Shrinking never consults the room.
    if (size > node_->data.size() && size - node_->data.size() > state_->room())
      return dos::kHandleDiskFull;
    node_->data.resize(size, 0);
    return dos::kOk;
  }

  DosError commit() override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return dos::kInvalidHandle;
    // Copies the whole file, including bytes written through other handles, and needs no write
    // access on this one.
    node_->committed = node_->data;
    return dos::kOk;
  }

  DosError lock_region(std::uint64_t offset, std::uint64_t length) override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return dos::kInvalidHandle;
    // Ruling out overflow here lets the sums in the overlap test below be taken without wrapping.
    if (length == 0 || offset > UINT64_MAX - length) return dos::kInvalidAccess;
    for (const Region& r : node_->regions) {
      // Two ranges overlap when each starts before the other ends, so 0-9 and 10-19 can both be
      // locked. Regions of this same handle count too.
      if (offset < r.offset + r.length && r.offset < offset + length) return dos::kLockViolation;
    }
    node_->regions.push_back({this, offset, length});
    return dos::kOk;
  }

  DosError unlock_region(std::uint64_t offset, std::uint64_t length) override {
    std::lock_guard lock(state_->mu);
    if (!alive()) return dos::kInvalidHandle;
    auto& regions = node_->regions;
    auto it = std::find_if(regions.begin(), regions.end(), [&](const Region& r) {
      return r.owner == this && r.offset == offset && r.length == length;
    });
    if (it == regions.end()) return dos::kLockViolation;
    regions.erase(it);
    return dos::kOk;
  }

  const std::string& path() const override { return path_; }
  std::uint8_t open_mode() const override { return mode_; }

 private:
  // Call with the state's mutex held.
  bool alive() const { return generation_ == state_->generation; }

  std::shared_ptr<MemFileSystem::State> state_;
  std::shared_ptr<Node> node_;
  // The key found or created, whose letter case may differ from the name asked for.
  std::string path_;
  std::uint8_t mode_;
  share::Request req_;
  std::uint64_t generation_;
};

// Shared by open and create. A refusal leaves an existing file's bytes and holders unchanged,
// because every test comes before the first change.
DosError open_node(const std::shared_ptr<MemFileSystem::State>& state, std::string_view path,
                   std::uint8_t open_mode, bool create, std::unique_ptr<File>& out) {
  share::Request req;
  if (!share::decode(open_mode, false, req)) return dos::kInvalidAccess;
  std::lock_guard lock(state->mu);
  std::string key = state->find(path);
  std::shared_ptr<Node> node;
  if (key.empty()) {
    key = normalise(path, state->cwd);
    // An empty key cannot be stored, since find() returns "" to mean that no file matches.
    if (key.empty()) return dos::kFileNotFound;
    if (const DosError e = state->check_parents(key); e != dos::kOk) return e;
    // Tested before the missing-file case, so that opening a folder reports access denied rather
    // than file not found.
    if (state->is_dir(key)) return dos::kAccessDenied;
    if (!create) return dos::kFileNotFound;
    node = std::make_shared<Node>();
    state->files.emplace(key, node);
  } else {
    node = state->files.at(key);
    // Creating over a read-only file is refused even when the mode asks only for reading.
    if (node->read_only && (req.write || create)) return dos::kAccessDenied;
    // Decoded again now that the read-only flag is known, so the conflict test and the stored
    // holder use the request that applies to this file.
    share::decode(open_mode, node->read_only, req);
    for (const Holder& h : node->holders) {
      if (share::conflicts(h.req, req)) return dos::kAccessDenied;
    }
    // Only the current bytes go; the committed ones stay, so a crash before the next commit brings
    // the old contents back.
    if (create) node->data.clear();
  }
  auto file = std::make_unique<MemFile>(state, node, key, open_mode, req);
  // From here on the file counts as open, which blocks remove and rename until the handle is
  // destroyed or a crash clears the list.
  node->holders.push_back({file.get(), req});
  out = std::move(file);
  return dos::kOk;
}

}  // namespace

MemFileSystem::MemFileSystem() : state_(std::make_shared<State>()) {}
MemFileSystem::~MemFileSystem() = default;

DosError MemFileSystem::open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) {
  return open_node(state_, path, open_mode, false, out);
}

DosError MemFileSystem::create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) {
  return open_node(state_, path, open_mode, true, out);
}

DosError MemFileSystem::remove(std::string_view path) {
  std::lock_guard lock(state_->mu);
  const std::string key = state_->find(path);
  if (key.empty()) {
    const std::string p = normalise(path, state_->cwd);
    if (state_->check_parents(p) != dos::kOk) return dos::kPathNotFound;
    return state_->is_dir(p) ? dos::kAccessDenied : dos::kFileNotFound;
  }
  if (!state_->files.at(key)->holders.empty()) return dos::kAccessDenied;
  if (state_->files.at(key)->read_only) return dos::kAccessDenied;
  state_->files.erase(key);
  return dos::kOk;
}

DosError MemFileSystem::rename(std::string_view from, std::string_view to) {
  std::lock_guard lock(state_->mu);
  const std::string source = state_->find(from);
  if (source.empty()) {
    return state_->check_parents(normalise(from, state_->cwd)) != dos::kOk ? dos::kPathNotFound : dos::kFileNotFound;
  }
  // This reference keeps the node alive while its old key is erased and the new one added. The
  // committed bytes move with it, so a file never committed is still not durable under its new
  // name.
  const std::shared_ptr<Node> node = state_->files.at(source);
  if (!node->holders.empty()) return dos::kAccessDenied;
  const std::string target = normalise(to, state_->cwd);
  if (target.empty()) return dos::kFileNotFound;
  if (const DosError e = state_->check_parents(target); e != dos::kOk) return e;
  const std::string existing = state_->find(target);
  // A target that resolves to the source itself is allowed, which lets a rename change only the
  // letter case, as from "a.dat" to "A.DAT".
  if ((!existing.empty() && existing != source) || state_->is_dir(target)) return dos::kAccessDenied;
  state_->files.erase(source);
  state_->files.emplace(target, node);
  return dos::kOk;
}

bool MemFileSystem::exists(std::string_view path) {
  std::lock_guard lock(state_->mu);
  return !state_->find(path).empty() || state_->is_dir(normalise(path, state_->cwd));
}

bool MemFileSystem::is_directory(std::string_view path) {
  std::lock_guard lock(state_->mu);
  const std::string p = normalise(path, state_->cwd);
  return state_->files.count(p) == 0 && state_->is_dir(p);
}

void MemFileSystem::add_file(std::string_view path, Bytes bytes) {
  std::lock_guard lock(state_->mu);
  std::string key = state_->find(path);
  if (key.empty()) key = normalise(path, state_->cwd);
  // An existing node is reused, so open handles see the new bytes and the read-only flag is kept.
  auto& slot = state_->files[key];
  if (!slot) slot = std::make_shared<Node>();
  // Copied before the move on the next line, which gives up the contents of bytes.
  slot->committed = bytes;
  slot->data = std::move(bytes);
}

void MemFileSystem::add_file(std::string_view path, std::string_view text) {
  add_file(path, Bytes(text.begin(), text.end()));
}

void MemFileSystem::set_current_directory(std::string_view dir) {
  std::lock_guard lock(state_->mu);
  // Stored keys are not rewritten: a file added earlier as "A" is not found once "A" means
  // "/work/A". Set the directory before adding files by relative names.
  state_->cwd = std::string(dir);
}

void MemFileSystem::make_directory(std::string_view path) {
  std::lock_guard lock(state_->mu);
  state_->directories.push_back(normalise(path, state_->cwd));
}

void MemFileSystem::set_read_only(std::string_view path, bool read_only) {
  std::lock_guard lock(state_->mu);
  const std::string key = state_->find(path);
  if (!key.empty()) state_->files.at(key)->read_only = read_only;
}

std::optional<MemFileSystem::Bytes> MemFileSystem::contents(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  const std::string key = state_->find(path);
  if (key.empty()) return std::nullopt;
  return state_->files.at(key)->data;
}

std::optional<MemFileSystem::Bytes> MemFileSystem::committed_contents(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  const std::string key = state_->find(path);
  if (key.empty()) return std::nullopt;
  // Gives nullopt both for a missing file and for one that was never committed.
  return state_->files.at(key)->committed;
}

std::vector<std::string> MemFileSystem::file_names() const {
  std::lock_guard lock(state_->mu);
  std::vector<std::string> names;
  for (const auto& [key, node] : state_->files) names.push_back(key);
  return names;
}

std::size_t MemFileSystem::open_count(std::string_view path) const {
  std::lock_guard lock(state_->mu);
  const std::string key = state_->find(path);
  return key.empty() ? 0 : state_->files.at(key)->holders.size();
}

void MemFileSystem::set_capacity(std::optional<std::uint64_t> bytes) {
  std::lock_guard lock(state_->mu);
  state_->capacity = bytes;
}

std::uint64_t MemFileSystem::used_bytes() const {
  std::lock_guard lock(state_->mu);
  return state_->used();
}

void MemFileSystem::crash(CreatedFiles created) {
  std::lock_guard lock(state_->mu);
  // Handles compare this number with the one they saved when opened, so all existing handles die
  // at once.
  ++state_->generation;
  for (auto it = state_->files.begin(); it != state_->files.end();) {
    Node& n = *it->second;
    n.holders.clear();
    n.regions.clear();
    // Called with the mutex held, so the function must not call back into this file system. Its
    // answer comes first: a file it names keeps its current bytes even if never committed.
    if (state_->written_back && state_->written_back(it->first)) {
      n.committed = n.data;
    } else if (n.committed) {
      n.data = *n.committed;
    } else if (created == CreatedFiles::kKeepEmpty) {
      n.data.clear();
      n.committed = n.data;
    } else {
      // erase returns the next entry, so the increment at the end of the loop must be skipped.
      it = state_->files.erase(it);
      continue;
    }
    ++it;
  }
}

void MemFileSystem::set_written_back(std::function<bool(std::string_view)> written_back) {
  std::lock_guard lock(state_->mu);
  state_->written_back = std::move(written_back);
}

}  // namespace vtl::rt
