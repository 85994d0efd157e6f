/*
 * Runs one commit on a temporary crew, joined before returning.
 */
#include "runtime/fs/commit_crew.h"
#include "runtime/fs/file_services.h"

namespace vtl::rt {

DosError commit_together(std::span<File* const> files) {
  CommitCrew crew;
  return crew.commit(files);
}

}  // namespace vtl::rt
