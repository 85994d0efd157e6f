// The file system every component uses.
#include "runtime/fs/file_services.h"
#include "runtime/fs/host_file_system.h"

namespace vtl::rt {
namespace {
FileSystem* g_current = nullptr;  // null: the host file system
}  // namespace

FileSystem& host_file_system() {
  static HostFileSystem host;
  return host;
}

FileSystem& file_system() { return g_current != nullptr ? *g_current : host_file_system(); }

FileSystem* set_file_system(FileSystem* fs) {
  FileSystem* previous = &file_system();
  g_current = fs;
  return previous;
}

}  // namespace vtl::rt
