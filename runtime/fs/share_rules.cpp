/*
 * Turns the open-mode byte of a file open into separate read, write and deny flags, then tests
 * whether two such sets of flags may coexist. decode produces the Request; conflicts compares two
 * of them without looking at the mode byte again.
 */
#include "runtime/fs/share_rules.h"

#include "runtime/fs/file_services.h"

namespace vtl::rt::share {

bool decode(std::uint8_t open_mode, bool read_only_file, Request& out) {
  const std::uint8_t access = open_mode & mode::kAccessMask;
  const std::uint8_t sharing = open_mode & mode::kShareMask;
  // out is written only on success, so a refused byte leaves the caller's Request as it was.
  if (access > mode::kReadWrite || sharing > mode::kDenyNone) return false;
  Request r;
  r.read = access == mode::kRead || access == mode::kReadWrite;
  r.write = access == mode::kWrite || access == mode::kReadWrite;
  switch (sharing) {
    case mode::kCompat:
      if (read_only_file && access == mode::kRead) {
        r.deny_write = true;  // read-only file: treated as read, deny write
      } else {
        r.compat = true;
      }
      break;
    case mode::kDenyAll:
      r.deny_read = r.deny_write = true;
      break;
    case mode::kDenyWrite:
      r.deny_write = true;
      break;
    case mode::kDenyRead:
      r.deny_read = true;
      break;
    default:  // deny none
      break;
  }
  out = r;
  return true;
}

bool conflicts(const Request& held, const Request& wanted) {
  // Two compatibility opens decoded above carry no deny flags, so they pass the test below.
  if (held.compat != wanted.compat) return true;
  return (wanted.read && held.deny_read) || (wanted.write && held.deny_write) ||
         (wanted.deny_read && held.read) || (wanted.deny_write && held.write);
}

}  // namespace vtl::rt::share
