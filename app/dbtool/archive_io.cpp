/*
 * Streams a gzip-compressed tar through libarchive without building the archive in memory: writing
 * ends in a callback that feeds a byte sink, reading starts with one that draws on a byte source.
 * The library's functions are reached through the table archive_library() returns, so a failed
 * load leaves the object closed with the reason in error_. A writer is used as begin_file, write
 * until the announced size is reached, the next begin_file, and close at the end. A reader
 * alternates next with read until next gives 0. Both keep the first text that fail() records, so
 * later failures cannot hide the cause.
 */
#include "app/dbtool/archive_io.h"

#include <sys/stat.h>

#include "runtime/types/shown_text.h"
#include "runtime/fs/host_file_system.h"

namespace vtl::dbtool {

namespace {

// A refusing sink becomes -1, which makes the libarchive call in progress fail; fail() then finds
// the reason in the sink. The full length is returned because a sink either takes the whole block
// or fails.
la_ssize_t write_callback(archive*, void* sink, const void* buffer, size_t length) {
  auto* s = static_cast<ByteSink*>(sink);
  if (!s->write({static_cast<const std::uint8_t*>(buffer), length})) return -1;
  return static_cast<la_ssize_t>(length);
}

// Keeps a member from naming a place outside the folder it is unpacked to: "a/b" and ".." are
// refused, while "..a" passes.
bool plain_name(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

}  // namespace

// --- writing -----------------------------------------------------------------------

ArchiveWriter::ArchiveWriter(ByteSink& sink) : sink_(sink) {
  lib_ = archive_library(error_);
  if (lib_ == nullptr) return;
  a_ = lib_->archive_write_new();
  if (a_ == nullptr) {
    error_ = "the archive library cannot be started";
    return;
  }
  // Filter, format and block size must be set before the open. A last block of 1 byte means no
  // zero padding after the compressed data.
  if (lib_->archive_write_add_filter_gzip(a_) != ARCHIVE_OK ||
      lib_->archive_write_set_format_pax_restricted(a_) != ARCHIVE_OK ||
      lib_->archive_write_set_bytes_in_last_block(a_, 1) != ARCHIVE_OK ||
      lib_->archive_write_open(a_, &sink_, nullptr, write_callback, nullptr) != ARCHIVE_OK) {
    fail("cannot start the archive");
    return;
  }
  open_ = true;
}

ArchiveWriter::~ArchiveWriter() {
  if (entry_ != nullptr) lib_->archive_entry_free(entry_);
  // Freeing an archive that was not closed may still flush into the sink, so the sink must outlive
  // the writer.
  if (a_ != nullptr) lib_->archive_write_free(a_);
}

bool ArchiveWriter::fail(const char* what) {
  if (error_.empty()) {
    error_ = what;
    if (!sink_.error().empty())
      error_ += ": " + sink_.error();
    else if (a_ != nullptr && lib_->archive_error_string(a_) != nullptr)
      error_ += std::string(": ") + lib_->archive_error_string(a_);
  }
  return false;
}

bool ArchiveWriter::begin_file(const std::string& name, std::uint64_t size, std::time_t mtime) {
  if (!open_) return fail("the archive is not open");
  // One entry serves all members; clearing it keeps fields of the previous member out of the next
  // header.
  if (entry_ == nullptr) entry_ = lib_->archive_entry_new();
  else lib_->archive_entry_clear(entry_);
  lib_->archive_entry_set_pathname(entry_, name.c_str());
  // A tar header precedes its data, so the size must be known now.
  lib_->archive_entry_set_size(entry_, static_cast<la_int64_t>(size));
  lib_->archive_entry_set_filetype(entry_, AE_IFREG);
  // Medical data: `tar x` gives the members the mode of the program's own
  // files (the owner's alone unless VTLFILEMODE gives a group's).
  lib_->archive_entry_set_perm(entry_, static_cast<mode_t>(rt::new_file_mode()));
  lib_->archive_entry_set_mtime(entry_, mtime, 0);
  if (lib_->archive_write_header(a_, entry_) != ARCHIVE_OK) return fail("cannot write to the archive");
  return true;
}

bool ArchiveWriter::write(std::span<const std::uint8_t> bytes) {
  if (!open_) return fail("the archive is not open");
  while (!bytes.empty()) {
    const la_ssize_t n = lib_->archive_write_data(a_, bytes.data(), bytes.size());
    // libarchive takes no more than the announced size: with 5 announced and 8 given, the first
    // call takes 5, the next returns 0 for the other 3, and that counts as a failure.
    if (n <= 0) return fail("cannot write to the archive");
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

bool ArchiveWriter::close() {
  if (!open_) return fail("the archive is not open");
  // Cleared before the attempt, so even a failed close cannot be repeated or written after.
  open_ = false;
  if (lib_->archive_write_close(a_) != ARCHIVE_OK) return fail("cannot finish the archive");
  return true;
}

// --- reading -----------------------------------------------------------------------

ArchiveReader::ArchiveReader(ByteSource& source)
    : source_(source), buffer_(64 * 1024) {
  lib_ = archive_library(error_);
  if (lib_ == nullptr) return;
  a_ = lib_->archive_read_new();
  if (a_ == nullptr) {
    error_ = "the archive library cannot be started";
    return;
  }
  // Opening already reads through the callback, so lib_ and buffer_ must be set by now.
  if (lib_->archive_read_support_filter_gzip(a_) != ARCHIVE_OK ||
      lib_->archive_read_support_format_tar(a_) != ARCHIVE_OK ||
      lib_->archive_read_open(a_, this, nullptr, &ArchiveReader::read_callback, nullptr) != ARCHIVE_OK) {
    fail("it is damaged, or no tar.gz archive");
    return;
  }
  open_ = true;
}

ArchiveReader::~ArchiveReader() {
  if (a_ != nullptr) lib_->archive_read_free(a_);
}

la_ssize_t ArchiveReader::read_callback(archive* a, void* self, const void** buffer) {
  auto* r = static_cast<ArchiveReader*>(self);
  // The library reads straight from buffer_, whose contents last until the next callback; a count
  // of 0 tells it the input has ended.
  const std::ptrdiff_t n = r->source_.read(r->buffer_);
  if (n < 0) {
    r->lib_->archive_set_error(a, EIO, "%s", r->source_.error().c_str());
    return -1;
  }
  *buffer = r->buffer_.data();
  return static_cast<la_ssize_t>(n);
}

void ArchiveReader::fail(const char* what) {
  if (!error_.empty()) return;
  // A source that failed explains itself, and its text replaces "damaged", which would blame the
  // archive for a read error.
  if (!source_.error().empty()) {
    error_ = source_.error();
    return;
  }
  error_ = what;
  if (a_ != nullptr && lib_->archive_error_string(a_) != nullptr)
    error_ += std::string(" (") + lib_->archive_error_string(a_) + ")";
}

int ArchiveReader::next(Member& out) {
  if (!open_) {
    fail("the archive is not open");
    return -1;
  }
  archive_entry* e = nullptr;
  const int r = lib_->archive_read_next_header(a_, &e);
  if (r == ARCHIVE_EOF) return 0;
  // Warnings are refused as well as errors.
  if (r != ARCHIVE_OK) {
    fail("the archive is damaged");
    return -1;
  }
  const char* name = lib_->archive_entry_pathname(e);
  out.name = name == nullptr ? "" : name;
  if (!plain_name(out.name)) {
    error_ = "the archive holds \"" + rt::shown(out.name) + "\", which is no plain file name";
    return -1;
  }
  // The sign is checked before the cast below, where -1 would turn into an enormous unsigned size.
  if (lib_->archive_entry_filetype(e) != AE_IFREG || !lib_->archive_entry_size_is_set(e) ||
      lib_->archive_entry_size(e) < 0) {
    error_ = "the archive holds " + rt::shown(out.name) + ", which is no regular file";
    return -1;
  }
  out.size = static_cast<std::uint64_t>(lib_->archive_entry_size(e));
  return 1;
}

std::ptrdiff_t ArchiveReader::read(std::span<std::uint8_t> out) {
  if (!open_) {
    fail("the archive is not open");
    return -1;
  }
  const la_ssize_t n = lib_->archive_read_data(a_, out.data(), out.size());
  if (n < 0) {
    fail("the archive is damaged");
    return -1;
  }
  return static_cast<std::ptrdiff_t>(n);
}

}  // namespace vtl::dbtool
