// A tar.gz archive written to a byte sink or read from a byte source, over
// libarchive (loaded by the first of them). Only regular files with plain
// names are written or accepted.
#pragma once

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include <archive.h>

#include "app/dbtool/archive_library.h"
#include "app/dbtool/byte_stream.h"

namespace vtl::dbtool {

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ByteSink& sink);
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Each false after a failure, with error() telling it.
  bool begin_file(const std::string& name, std::uint64_t size, std::time_t mtime);
  bool write(std::span<const std::uint8_t> bytes);
  // Ends the archive and flushes the compressor into the sink.
  bool close();
  const std::string& error() const { return error_; }

 private:
  bool fail(const char* what);

  ByteSink& sink_;
  const Archive* lib_ = nullptr;
  archive* a_ = nullptr;
  archive_entry* entry_ = nullptr;
  bool open_ = false;
  std::string error_;
};

class ArchiveReader {
 public:
  explicit ArchiveReader(ByteSource& source);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  struct Member {
    std::string name;
    std::uint64_t size = 0;
  };
  // The next member: 1 with `out` filled, 0 at the end, -1 after a failure
  // (a damaged archive, or a member that is no regular file with a plain
  // name and a size).
  int next(Member& out);
  // Bytes of the current member: a count, 0 at its end, -1 after a failure.
  std::ptrdiff_t read(std::span<std::uint8_t> out);
  const std::string& error() const { return error_; }

 private:
  static la_ssize_t read_callback(archive*, void* self, const void** buffer);
  void fail(const char* what);

  ByteSource& source_;
  const Archive* lib_ = nullptr;
  archive* a_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  bool open_ = false;
  std::string error_;
};

}  // namespace vtl::dbtool
