// The memo file of a data file: the long text of each record kept outside
// the record, in chains of fixed-size blocks.
//
//   offset 0   MemoFileHeader (6 bytes): signature word, free-list head
//   block n    (n >= 1) the 256 bytes at 6 + (n - 1) * 256:
//              next block of the chain (dword, 0 = last), 252 text bytes
//
// A record's header names the first block of its chain (0 = no text).
// Blocks of freed chains form the free list, reused before the file grows;
// a new block is numbered one more than the whole blocks the file holds.
//
// Chains read from disk are never trusted: a block number outside the file,
// a chain that loops or a short block is error 57 (Invalid Memo File), so a
// damaged file cannot make an operation hang or read out of bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fs/file_services.h"
#include "store/io/codec.h"
#include "store/declarations.h"
#include "store/errors.h"

namespace vtl::store {

namespace memofmt {
// "M3" read as a little-endian word: the first two bytes of a memo file.
inline constexpr std::uint16_t kSignature = 0x334D;
inline constexpr std::size_t kHdrSignature = 0;  // word
inline constexpr std::size_t kHdrFreeHead = 2;   // dword: first free block, 0 none
inline constexpr std::size_t kHeaderSize = 6;
static_assert(kHdrFreeHead + 4 == kHeaderSize);

inline constexpr std::size_t kBlockSize = 256;
inline constexpr std::size_t kBlockNext = 0;  // dword
inline constexpr std::size_t kBlockText = 4;  // text bytes to the end of the block
inline constexpr std::size_t kTextPerBlock = kBlockSize - kBlockText;
static_assert(kTextPerBlock == 252);

// Memo kinds of a MemoDeclaration.
inline constexpr std::uint8_t kKindText = 1;
inline constexpr std::uint8_t kKindBinary = 2;

inline constexpr std::uint64_t block_offset(std::uint32_t n) {
  return kHeaderSize + static_cast<std::uint64_t>(n - 1) * kBlockSize;
}
}  // namespace memofmt

// The length of the memo text that is stored: the buffer less trailing
// blanks, tabs, line feeds, vertical tabs, form feeds and carriage returns,
// and for a text memo trailing NUL bytes.
std::size_t stored_memo_length(std::string_view buffer, std::uint8_t kind);

// A checksum of a memo buffer, to notice that a PUT leaves it unchanged.
std::uint64_t memo_checksum(std::string_view buffer);

class MemoFile {
 public:
  MemoFile() = default;
  MemoFile(const MemoFile&) = delete;
  MemoFile& operator=(const MemoFile&) = delete;

  bool is_open() const { return file_ != nullptr; }
  rt::File* file() { return file_.get(); }
  std::uint32_t free_head() const { return codec::load_u32(header_, memofmt::kHdrFreeHead); }

  // Creates (or truncates) the file: the 6-byte header, cut to 6 bytes,
  // committed.
  ErrorCode create(rt::FileSystem& fs, std::string_view path, std::uint8_t mode);
  // Opens an existing memo file: 73 (Memo File Missing) when it cannot be
  // opened, 57 for a short header or a wrong signature, DOS read errors as
  // they are.
  ErrorCode open(rt::FileSystem& fs, std::string_view path, std::uint8_t mode);
  // Rewrites the header with an empty free list and cuts the file to 6 bytes.
  ErrorCode make_empty();
  void close() { file_.reset(); }

  ErrorCode read_header();
  ErrorCode commit();

  void set_shared(bool on) { shared_ = on; }
  void set_commit_after_write(bool on) { commit_after_write_ = on; }

  // Reads the chain starting at link into the declaration's buffer (filled
  // with blanks first, NUL shown as a blank for a text memo) and remembers
  // the chain and the buffer's checksum. On a damaged chain the text read
  // so far stays in the buffer and the error is returned.
  ErrorCode read(std::uint32_t link, MemoDeclaration& memo);
  // Forgets what read() remembered (the buffer no longer belongs to a
  // record on disk).
  void forget() { read_link_ = 0; }

  // Writes the buffer as the memo of a record whose chain starts at
  // old_link (0 for a new record). new_link receives the chain's first
  // block (0 when the text is empty). A changed text always goes into
  // blocks the old chain does not use (from the free list, else new ones),
  // and the old chain is not freed here but handed back whole in release,
  // to be freed with free_chain() once the record names the new chain: a
  // stop in between leaves the record with its old text and at worst
  // blocks that nothing uses, never a record paired with another version's
  // text nor a block both in a chain and on the free list. An unchanged
  // buffer (same chain, same checksum as at read) writes nothing.
  ErrorCode write(MemoDeclaration& memo, std::uint32_t old_link, std::uint32_t& new_link,
                  std::uint32_t& release);
  // Puts the chain starting at link on the free list (its last block takes
  // the old head, the head becomes link) and writes the header.
  ErrorCode free_chain(std::uint32_t link);

  // For repair: the next field of block n, the free-list head (header
  // written), and a cut to n whole blocks.
  ErrorCode set_next(std::uint32_t n, std::uint32_t next);
  ErrorCode set_free_head(std::uint32_t head);
  ErrorCode cut_to_blocks(std::uint32_t blocks);

  // The blocks of the chain starting at link, in order; 57 for a chain that
  // leaves the file or loops. Used by write and by the verify walk.
  ErrorCode chain_blocks(std::uint32_t link, std::vector<std::uint32_t>& out);
  // The number of whole blocks the file holds.
  ErrorCode block_count(std::uint32_t& out);
  // The next field of block n.
  ErrorCode read_next(std::uint32_t n, std::uint32_t& next);

 private:
  ErrorCode write_header();
  ErrorCode maybe_commit() { return commit_after_write_ ? commit() : err::kNone; }

  std::unique_ptr<rt::File> file_;
  std::array<std::uint8_t, memofmt::kHeaderSize> header_{};
  std::uint32_t read_link_ = 0;      // chain of the buffer as last read
  std::uint64_t read_checksum_ = 0;  // checksum of the buffer then
  bool shared_ = false;
  bool commit_after_write_ = true;
};

}  // namespace vtl::store
