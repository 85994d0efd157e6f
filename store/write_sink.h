// The one write routine of the data store. Every byte the store writes to a
// data file, a memo file or a key file (headers, records, memo blocks, key
// pages) goes through a WriteSink, so that a transaction log can save the
// bytes about to be overwritten before the write is made.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/fs/file_services.h"

namespace vtl::store {

class WriteSink {
 public:
  virtual ~WriteSink() = default;
  // Writes all of data at offset of file. A write that stores fewer bytes
  // without a DOS error counts as a full disk (kHandleDiskFull).
  virtual rt::DosError write(rt::File& file, std::uint64_t offset,
                             std::span<const std::uint8_t> data) = 0;
};

// The plain write, with nothing logged.
inline rt::DosError write_fully(rt::File& file, std::uint64_t offset,
                                std::span<const std::uint8_t> data) {
  rt::IoResult r = file.write_at(offset, data);
  if (!r.ok()) return r.error;
  return r.count == data.size() ? rt::dos::kOk : rt::dos::kHandleDiskFull;
}

class DirectWriteSink final : public WriteSink {
 public:
  rt::DosError write(rt::File& file, std::uint64_t offset,
                     std::span<const std::uint8_t> data) override {
    return write_fully(file, offset, data);
  }
};

// The sink used when nobody installed another one.
inline WriteSink& direct_write_sink() {
  static DirectWriteSink sink;
  return sink;
}

}  // namespace vtl::store
