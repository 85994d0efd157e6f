// An in-memory file system with the sharing and region-lock rules of the
// host one (enforced between its own handles) and a model of durability:
// every file keeps its current bytes and the bytes of its last commit, so
// that a power loss (crash) can be simulated.
//
// Durability model:
// - write_at, truncate and create's emptying change only the current bytes;
//   commit through any handle makes the whole file's current bytes durable.
// - A file created and never committed has no durable bytes: after a crash
//   it is gone (or, with CreatedFiles::kKeepEmpty, exists and is empty).
// - Files put in place with add_file count as committed.
// - remove and rename are durable at once.
// - Files named by set_written_back keep every byte written to them at a
//   crash, committed or not (the system had written them out before the
//   stop, as it may at any time); the worst case for a program that must
//   make one file durable before it changes another.
// - crash() also ends every open handle (its operations then fail with
//   error 6, Invalid Handle) and drops every sharing mode and region lock,
//   as the stop of the machine would.
//
// Directories exist implicitly (any parent of a path is there), except that
// a path through an existing file fails with error 3; make_directory adds
// one explicitly so that is_directory sees it before it holds any file.
// Names: an exact match first, otherwise a file in the same directory whose
// name differs only in ASCII letter case. Handles share the state with the
// file system, so a handle that outlives it is still safe to use and close.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fs/file_services.h"

namespace vtl::rt {

class MemFileSystem final : public FileSystem {
 public:
  using Bytes = std::vector<std::uint8_t>;
  enum class CreatedFiles { kVanish, kKeepEmpty };
  // Writes that would make a file larger than this fail with error 39.
  static constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

  MemFileSystem();
  ~MemFileSystem() override;

  DosError open(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) override;
  DosError create(std::string_view path, std::uint8_t open_mode, std::unique_ptr<File>& out) override;
  // An open file is neither removed nor renamed (error 5); rename never
  // replaces an existing target (error 5).
  DosError remove(std::string_view path) override;
  DosError rename(std::string_view from, std::string_view to) override;
  bool exists(std::string_view path) override;
  bool is_directory(std::string_view path) override;

  // Test helpers.
  void add_file(std::string_view path, Bytes bytes);  // durable at once
  void add_file(std::string_view path, std::string_view text);
  void make_directory(std::string_view path);
  // An absolute folder from which relative names are taken, with "." and
  // ".." resolved (none by default: relative names are keys as they stand).
  void set_current_directory(std::string_view dir);
  // A read-only file refuses opens for writing (error 5), as DOS does.
  void set_read_only(std::string_view path, bool read_only);
  std::optional<Bytes> contents(std::string_view path) const;
  std::optional<Bytes> committed_contents(std::string_view path) const;
  std::vector<std::string> file_names() const;  // sorted
  std::size_t open_count(std::string_view path) const;
  // A disk of this many bytes (the current sizes of all files together;
  // nullopt: no limit). A write that would pass it writes what fits and
  // fails with error 39, as a full disk does; a cut always succeeds.
  void set_capacity(std::optional<std::uint64_t> bytes);
  std::uint64_t used_bytes() const;
  // Simulates a power loss: every file returns to its last committed bytes.
  void crash(CreatedFiles created = CreatedFiles::kVanish);
  // The files (by the name file_names() gives) a crash leaves with their
  // current bytes; nullptr: none.
  void set_written_back(std::function<bool(std::string_view name)> written_back);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vtl::rt
