// Folders a restore leaves beside its target when it is stopped (power
// failure, kill -9) before it ends.
//
// A restore into DIR fills a new folder ".DIR.restore-XXXXXX" beside DIR
// and then exchanges it with DIR in one rename. From the moment the new
// folder is made until just before the exchange it holds the mark file
// (kMarkName), which the restore keeps locked (flock) while it runs. So a
// folder of that name beside DIR is, when found:
//   - marked, its mark not locked, nothing in it but plain files: a restore
//     stopped before the exchange. DIR never saw it; it holds copies from
//     the archive and links to files DIR keeps. The next restore removes it.
//   - marked and locked: a restore that is running now. Left alone.
//   - empty: made by a restore stopped at once. Removed.
//   - anything else (after a stop just past the exchange it holds the files
//     DIR had before, and maybe files another program put there): named,
//     never removed.
// Nothing here touches DIR itself.
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>

namespace vtl::dbtool {

inline constexpr std::string_view kMarkName = ".restore-unfinished";

// The mark of a new folder, locked for the life of this object.
class UnfinishedMark {
 public:
  UnfinishedMark() = default;
  ~UnfinishedMark();
  UnfinishedMark(const UnfinishedMark&) = delete;
  UnfinishedMark& operator=(const UnfinishedMark&) = delete;

  // Writes and locks the mark in `folder`. False (errno set) when it cannot.
  bool place(const std::filesystem::path& folder, const std::filesystem::path& target);
  // Removes the mark before the folder is exchanged; the folder is synchronised.
  bool lift();

 private:
  std::filesystem::path folder_;
  int fd_ = -1;
};

// The prefix of the new folders of a restore into `target`.
std::string restore_folder_prefix(const std::filesystem::path& target);

// Finds the folders earlier restores into `target` left beside it: with
// `remove`, those provably unfinished are removed; each is named on `err`.
// Returns how many are left in place.
int settle_restore_leftovers(const std::filesystem::path& target, bool remove, std::ostream& err);

}  // namespace vtl::dbtool
