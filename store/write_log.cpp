#include "store/write_log.h"

namespace vtl::store {

namespace {
WriteHook* g_hook = nullptr;
OpenFileState* g_operation_file = nullptr;
}  // namespace

WriteHook* set_write_hook(WriteHook* hook) {
  WriteHook* previous = g_hook;
  g_hook = hook;
  return previous;
}

WriteHook* write_hook() { return g_hook; }

ErrorCode write_at(rt::File& file, std::uint64_t offset, std::span<const std::uint8_t> data) {
  if (g_hook != nullptr) {
    if (ErrorCode e = g_hook->before_write(file, offset, data.size()); e != err::kNone) return e;
  }
  rt::IoResult r = file.write_at(offset, data);
  if (!r.ok()) return write_error(r.error);
  if (r.count != data.size()) return err::kAccessDenied;  // disk full
  return err::kNone;
}

ErrorCode cut_at(rt::File& file, std::uint64_t size) {
  if (g_hook != nullptr) {
    if (ErrorCode e = g_hook->before_cut(file, size); e != err::kNone) return e;
  }
  rt::DosError e = file.truncate(size);
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

OperationScope::OperationScope(OpenFileState* file) : previous_(g_operation_file) {
  g_operation_file = file;
}

OperationScope::~OperationScope() { g_operation_file = previous_; }

OpenFileState* current_operation_file() { return g_operation_file; }

}  // namespace vtl::store
