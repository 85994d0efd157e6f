/*
 * Runs file operations against an in-memory file system while counting them by kind, and makes
 * chosen ones fail or stop the simulated machine. Each counted operation passes through before(),
 * which counts it and may refuse it, then the inner call, then after(), which may trigger a crash.
 * The file system and the handles it opens share one State, so a fault or crash set on the file
 * system also reaches files that are already open.
 */
#include "runtime/fs/fault_file_system.h"

#include <algorithm>
#include <utility>

namespace vtl::rt {

DosError default_fault_error(FsOp op) {
  switch (op) {
    case FsOp::kRead:
      return dos::kReadFault;
    case FsOp::kWrite:
    case FsOp::kTruncate:
      return dos::kHandleDiskFull;
    case FsOp::kCommit:
      return dos::kWriteFault;
    case FsOp::kLock:
    case FsOp::kUnlock:
      return dos::kLockViolation;
    case FsOp::kOpen:
    case FsOp::kCreate:
    case FsOp::kRemove:
    case FsOp::kRename:
      return dos::kAccessDenied;
    case FsOp::kSize:
      return dos::kGeneralFailure;
  }
  return dos::kGeneralFailure;
}

struct FaultFileSystem::State {
  struct Rule {
    FsOp op;
    std::uint64_t at;  // absolute count of the op at which the rule fires
    bool from_then_on;
    bool crash;
    DosError error;
    MemFileSystem::CreatedFiles created;
  };

  MemFileSystem mem;
  std::array<std::uint64_t, kFsOpCount> counts{};
  std::vector<Rule> rules;
  bool crashed = false;

  // The enum value is the array index, so FsOp must stay contiguous from 0 and kFsOpCount must
  // match it.
  std::uint64_t& counter(FsOp op) { return counts[static_cast<std::size_t>(op)]; }

  // Counts the operation and returns the error it must fail with (0: go on).
  DosError before(FsOp op) {
    // Tested before counting, so attempts made while stopped leave the counts alone.
    if (crashed) return kCrashError;
    const std::uint64_t c = ++counter(op);
    for (const Rule& r : rules) {
      if (r.op != op || r.crash) continue;
      // The first matching rule in the order added wins. A one-time rule stays in the list but
      // cannot match again, because the count has moved past it.
      if (r.from_then_on ? c >= r.at : c == r.at) return r.error;
    }
    return dos::kOk;
  }

  // Called once the operation has been done: stops the machine when a crash
  // is due at this count.
  void after(FsOp op) {
    // before() has already counted this operation, so the count is read here, not raised.
    const std::uint64_t c = counter(op);
    auto it = std::find_if(rules.begin(), rules.end(), [&](const Rule& r) {
      return r.crash && r.op == op && r.at == c;
    });
    if (it == rules.end()) return;
    // Copied first, because the erase invalidates it.
    const auto created = it->created;
    rules.erase(it);
    stop(created);
  }

  void stop(MemFileSystem::CreatedFiles created) {
    mem.crash(created);
    crashed = true;
  }

  void add(FsOp op, std::uint64_t n, bool from_then_on, bool crash, DosError error,
           MemFileSystem::CreatedFiles created = MemFileSystem::CreatedFiles::kVanish) {
    // Zero is treated as 1, the next operation. After 4 writes, n = 3 gives at = 7, so the 7th
    // write is hit.
    if (n == 0) n = 1;
    rules.push_back({op, counter(op) + n, from_then_on, crash, error ? error : default_fault_error(op),
                     created});
  }
};

namespace {

// view() is not overridden, so it gives the base's empty answer and callers must use read_at,
// where reads are counted.
class FaultFile final : public File {
 public:
  FaultFile(std::shared_ptr<FaultFileSystem::State> state, std::unique_ptr<File> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  IoResult read_at(std::uint64_t offset, std::span<std::uint8_t> out) override {
    if (const DosError e = state_->before(FsOp::kRead)) return {e, 0};
    const IoResult r = inner_->read_at(offset, out);
    // Runs even if the inner read failed. The operation that triggers a crash still returns its
    // own result; the next one gets kCrashError.
    state_->after(FsOp::kRead);
    return r;
  }
  IoResult write_at(std::uint64_t offset, std::span<const std::uint8_t> data) override {
    if (const DosError e = state_->before(FsOp::kWrite)) return {e, 0};
    const IoResult r = inner_->write_at(offset, data);
    state_->after(FsOp::kWrite);
    return r;
  }
  DosError size(std::uint64_t& out) override { return wrap(FsOp::kSize, [&] { return inner_->size(out); }); }
  DosError truncate(std::uint64_t size) override {
    return wrap(FsOp::kTruncate, [&] { return inner_->truncate(size); });
  }
  DosError commit() override { return wrap(FsOp::kCommit, [&] { return inner_->commit(); }); }
  DosError lock_region(std::uint64_t offset, std::uint64_t length) override {
    return wrap(FsOp::kLock, [&] { return inner_->lock_region(offset, length); });
  }
  DosError unlock_region(std::uint64_t offset, std::uint64_t length) override {
    return wrap(FsOp::kUnlock, [&] { return inner_->unlock_region(offset, length); });
  }
  const std::string& path() const override { return inner_->path(); }
  std::uint8_t open_mode() const override { return inner_->open_mode(); }

 private:
  template <typename Fn>
  DosError wrap(FsOp op, Fn&& fn) {
    if (const DosError e = state_->before(op)) return e;
    const DosError r = fn();
    state_->after(op);
    return r;
  }

  // Keeps State alive even if the FaultFileSystem is destroyed first. Declared before inner_, so
  // inner_ is destroyed while mem still exists.
  std::shared_ptr<FaultFileSystem::State> state_;
  std::unique_ptr<File> inner_;
};

}  // namespace

FaultFileSystem::FaultFileSystem() : state_(std::make_shared<State>()) {}
FaultFileSystem::~FaultFileSystem() = default;

DosError FaultFileSystem::open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) {
  if (const DosError e = state_->before(FsOp::kOpen)) return e;
  std::unique_ptr<File> inner;
  const DosError r = state_->mem.open(path, open_mode, inner);
  // On failure out is left untouched.
  if (r == dos::kOk) out = std::make_unique<FaultFile>(state_, std::move(inner));
  state_->after(FsOp::kOpen);
  return r;
}

DosError FaultFileSystem::create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) {
  // A refused create returns before reaching mem, so an existing file is not emptied.
  if (const DosError e = state_->before(FsOp::kCreate)) return e;
  std::unique_ptr<File> inner;
  const DosError r = state_->mem.create(path, open_mode, inner);
  if (r == dos::kOk) out = std::make_unique<FaultFile>(state_, std::move(inner));
  state_->after(FsOp::kCreate);
  return r;
}

DosError FaultFileSystem::remove(std::string_view path) {
  if (const DosError e = state_->before(FsOp::kRemove)) return e;
  const DosError r = state_->mem.remove(path);
  state_->after(FsOp::kRemove);
  return r;
}

DosError FaultFileSystem::rename(std::string_view from, std::string_view to) {
  if (const DosError e = state_->before(FsOp::kRename)) return e;
  const DosError r = state_->mem.rename(from, to);
  state_->after(FsOp::kRename);
  return r;
}

// The three queries are neither counted nor failed by rules; having no error to return, they
// answer false while crashed.
bool FaultFileSystem::exists(std::string_view path) { return !state_->crashed && state_->mem.exists(path); }

bool FaultFileSystem::is_plain_file(std::string_view path) {
  return !state_->crashed && state_->mem.is_plain_file(path);
}

bool FaultFileSystem::is_directory(std::string_view path) {
  return !state_->crashed && state_->mem.is_directory(path);
}

void FaultFileSystem::fail(FsOp op, std::uint64_t n, DosError error) { state_->add(op, n, false, false, error); }

void FaultFileSystem::fail_from(FsOp op, std::uint64_t n, DosError error) {
  state_->add(op, n, true, false, error);
}

void FaultFileSystem::crash_after(FsOp op, std::uint64_t n, MemFileSystem::CreatedFiles created) {
  // The kOk is only a filler, since before() skips crash rules and never returns their error.
  state_->add(op, n, false, true, dos::kOk, created);
}

void FaultFileSystem::crash(MemFileSystem::CreatedFiles created) { state_->stop(created); }

// Leaves the counts and a crash that has already happened as they are; only restart() ends the
// stop.
void FaultFileSystem::clear_faults() { state_->rules.clear(); }

void FaultFileSystem::restart() {
  state_->crashed = false;
  std::erase_if(state_->rules, [](const State::Rule& r) { return r.crash; });
}

bool FaultFileSystem::crashed() const { return state_->crashed; }

std::uint64_t FaultFileSystem::count(FsOp op) const { return state_->counter(op); }

// With 4 writes counted, a rule at 7 moves to 3 and still hits the third write from now. A spent
// one-time rule drops to 0, which no later count equals, while a from_then_on rule at 0 keeps
// failing.
void FaultFileSystem::reset_counts() {
  // Pending rules keep their distance from the present.
  for (auto& r : state_->rules) r.at -= std::min(r.at, state_->counter(r.op));
  // Must follow the loop, which needs the old counts.
  state_->counts.fill(0);
}

// Calls made directly on this object bypass before() and after(), so they are not counted and no
// rule applies.
MemFileSystem& FaultFileSystem::mem() { return state_->mem; }

}  // namespace vtl::rt
