/*
 * Memo texts are stored as chains of fixed-size blocks behind one header, which also holds the
 * head of a list of free blocks; link 0 means no text. A changed text goes into blocks outside its
 * old chain, and write hands the old link back in release instead of freeing it. The record has to
 * name new_link before free_chain gets the released link, or a stop could leave it pointing at
 * reused blocks. read and write also remember the link and checksum of the last text, which lets
 * write skip one that has not changed.
 */
#include "store/data/memo_file.h"

#include <algorithm>
#include <unordered_set>

#include "store/io/write_routine.h"

namespace vtl::store {

using namespace memofmt;

namespace {

bool trailing_space(char c, std::uint8_t kind) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r': return true;
    // A NUL is padding only in a text memo; for other kinds it is data and ends the trimming.
    case '\0': return kind == kKindText;
    default: return false;
  }
}

ErrorCode read_error(const rt::IoResult& r, std::size_t wanted) {
  if (!r.ok()) return write_error(r.error);
  // A read that succeeds but comes up short means the file ends too early, so it is reported as
  // damage and not as an I/O error.
  return r.count == wanted ? err::kNone : err::kInvalidMemoFile;
}

}  // namespace

// Only the end is trimmed: "a b \n" gives 3, and a buffer of nothing but blanks gives 0, which
// write treats as no memo.
std::size_t stored_memo_length(std::string_view buffer, std::uint8_t kind) {
  std::size_t n = buffer.size();
  while (n > 0 && trailing_space(buffer[n - 1], kind)) --n;
  return n;
}

std::uint64_t memo_checksum(std::string_view buffer) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a offset basis
  for (char c : buffer) {
    // The cast keeps a char above 127 from being sign-extended into the upper bits of the hash.
    h ^= static_cast<std::uint8_t>(c);
    h *= 1099511628211ull;  // FNV-1a prime
  }
  return h ^ buffer.size();
}

ErrorCode MemoFile::create(rt::FileSystem& fs, std::string_view path, std::uint8_t mode) {
  // Lets go of the previous file first; if creation fails, no file is left open.
  file_.reset();
  std::unique_ptr<rt::File> f;
  if (rt::DosError e = fs.create(path, mode, f); e != rt::dos::kOk) return read_error(e);
  file_ = std::move(f);
  return make_empty();
}

ErrorCode MemoFile::make_empty() {
  // The zero fill also sets the free list head to 0, an empty list, which must go together with
  // cutting off all blocks below.
  header_.fill(0);
  codec::store_u16(header_, kHdrSignature, kSignature);
  read_link_ = 0;
  if (ErrorCode e = write_header(); e != err::kNone) return e;
  if (ErrorCode e = cut_at(*file_, kHeaderSize); e != err::kNone) return e;
  return commit();
}

ErrorCode MemoFile::open(rt::FileSystem& fs, std::string_view path, std::uint8_t mode) {
  file_.reset();
  std::unique_ptr<rt::File> f;
  // Every failure to open gives this one code, whatever the system reported.
  if (fs.open(path, mode, f) != rt::dos::kOk) return err::kMemoFileMissing;
  file_ = std::move(f);
  read_link_ = 0;
  if (ErrorCode e = read_header(); e != err::kNone) {
    file_.reset();
    return e;
  }
  return err::kNone;
}

ErrorCode MemoFile::read_header() {
  std::array<std::uint8_t, kHeaderSize> h{};
  rt::IoResult r = file_->read_at(0, h);
  if (ErrorCode e = read_error(r, kHeaderSize); e != err::kNone) return e;
  if (codec::load_u16(h, kHdrSignature) != kSignature) return err::kInvalidMemoFile;
  // Copied only after both checks, so a failed read leaves the header in memory as it was.
  header_ = h;
  return err::kNone;
}

ErrorCode MemoFile::write_header() { return write_at(*file_, 0, header_); }

ErrorCode MemoFile::commit() {
  rt::DosError e = file_->commit();
  return e == rt::dos::kOk ? err::kNone : write_error(e);
}

ErrorCode MemoFile::block_count(std::uint32_t& out) {
  std::uint64_t size = 0;
  if (rt::DosError e = file_->size(size); e != rt::dos::kOk) return write_error(e);
  // Blocks are numbered from 1, so the count is also the highest valid number. An incomplete block
  // at the end is not counted.
  std::uint64_t n = size < kHeaderSize ? 0 : (size - kHeaderSize) / kBlockSize;
  out = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
  return err::kNone;
}

ErrorCode MemoFile::read_next(std::uint32_t n, std::uint32_t& next) {
  if (n == 0) return err::kInvalidMemoFile;
  std::array<std::uint8_t, 4> b{};
  rt::IoResult r = file_->read_at(block_offset(n) + kBlockNext, b);
  if (ErrorCode e = read_error(r, b.size()); e != err::kNone) return e;
  next = codec::load_u32(b, 0);
  return err::kNone;
}

ErrorCode MemoFile::chain_blocks(std::uint32_t link, std::vector<std::uint32_t>& out) {
  out.clear();
  if (link == 0) return err::kNone;
  std::uint32_t blocks = 0;
  if (ErrorCode e = block_count(blocks); e != err::kNone) return e;
  std::unordered_set<std::uint32_t> seen;
  for (std::uint32_t n = link; n != 0;) {
    // The set catches loops: for 3, 5, 3 the second 3 is refused. On an error, out keeps the
    // blocks found so far.
    if (n > blocks || !seen.insert(n).second) return err::kInvalidMemoFile;
    out.push_back(n);
    // n can be both arguments because read_next takes the block number by value and sets only the
    // second.
    if (ErrorCode e = read_next(n, n); e != err::kNone) return e;
  }
  return err::kNone;
}

ErrorCode MemoFile::read(std::uint32_t link, MemoDeclaration& memo) {
  std::string& buf = memo.buffer;
  buf.assign(memo.length, ' ');
  // Cleared up front so that a read that fails leaves no remembered text for write to compare
  // with.
  read_link_ = 0;
  if (link != 0) {
    std::uint32_t blocks = 0;
    if (ErrorCode e = block_count(blocks); e != err::kNone) return e;
    std::array<std::uint8_t, kBlockSize> block{};
    std::size_t filled = 0;
    std::uint32_t visited = 0;
    for (std::uint32_t n = link; n != 0 && filled < buf.size();) {
      // The buffer limit ends every chain, but a block outside the file or
      // more blocks than the file holds is damage.
      if (n > blocks || ++visited > blocks) return err::kInvalidMemoFile;
      rt::IoResult r = file_->read_at(block_offset(n), block);
      if (ErrorCode e = read_error(r, kBlockSize); e != err::kNone) return e;
      std::size_t take = std::min(kTextPerBlock, buf.size() - filled);
      for (std::size_t i = 0; i < take; ++i) {
        char c = static_cast<char>(block[kBlockText + i]);
        if (c == '\0' && memo.kind == kKindText) c = ' ';
        buf[filled + i] = c;
      }
      filled += take;
      n = codec::load_u32(block, kBlockNext);
    }
  }
  read_link_ = link;
  // Taken after the padding and the NUL replacement, so it matches the buffer exactly as the
  // program received it.
  read_checksum_ = memo_checksum(buf);
  return err::kNone;
}

ErrorCode MemoFile::write(MemoDeclaration& memo, std::uint32_t old_link, std::uint32_t& new_link,
                          std::uint32_t& release) {
  new_link = old_link;
  release = 0;
  if (shared_) {
    // Another station may have changed the free list, so the head in memory cannot be relied on.
    if (ErrorCode e = read_header(); e != err::kNone) return e;
  }
  const std::string_view buf = memo.buffer;
  if (old_link != 0 && read_link_ == old_link && memo_checksum(buf) == read_checksum_)
    return err::kNone;

  std::vector<std::uint32_t> old_chain;
  if (ErrorCode e = chain_blocks(old_link, old_chain); e != err::kNone) return e;

  const std::size_t length = stored_memo_length(buf, memo.kind);
  if (length == 0) {
    new_link = 0;
    release = old_link;
    read_link_ = 0;
    read_checksum_ = memo_checksum(buf);
    return err::kNone;
  }

  // Blocks for the parts: the free list, then new blocks at the end of the
  // file; never a block of the old chain, which the record names until its
  // slot is written, so that a stop in between leaves the record with its
  // old text rather than its old fields with the new text.
  const std::size_t parts = (length + kTextPerBlock - 1) / kTextPerBlock;
  std::uint32_t blocks = 0;
  if (ErrorCode e = block_count(blocks); e != err::kNone) return e;
  std::vector<std::uint32_t> chain;
  chain.reserve(parts);
  // Starting with the old chain means a free block that is also in use there is reported as
  // damage, as is a loop in the free list.
  std::unordered_set<std::uint32_t> used(old_chain.begin(), old_chain.end());
  const std::uint32_t head_before = free_head();
  std::uint32_t head = head_before;
  std::uint32_t appended = 0;
  // With 9 blocks, a free list of 4 then 7 and three parts, the chain becomes 4, 7, 10 and head
  // ends at 0. Nothing is written in this loop, so damage found here leaves the file unchanged.
  for (std::size_t i = 0; i < parts; ++i) {
    if (head != 0) {
      if (head > blocks || !used.insert(head).second) return err::kInvalidMemoFile;
      chain.push_back(head);
      if (ErrorCode e = read_next(head, head); e != err::kNone) return e;
    } else {
      chain.push_back(blocks + ++appended);
    }
  }

  // The header goes first when blocks were taken from the free list: a stop
  // before the blocks are written then leaves them unused rather than both
  // free and in a chain.
  if (head != head_before) {
    codec::store_u32(header_, kHdrFreeHead, head);
    if (ErrorCode e = write_header(); e != err::kNone) return e;
  }
  std::array<std::uint8_t, kBlockSize> block{};
  for (std::size_t i = 0; i < parts; ++i) {
    // The whole chain is already chosen, so each block can be written once with its final link.
    codec::store_u32(block, kBlockNext, i + 1 < parts ? chain[i + 1] : 0);
    std::size_t from = i * kTextPerBlock;
    std::size_t take = std::min(kTextPerBlock, length - from);
    std::copy_n(buf.begin() + static_cast<std::ptrdiff_t>(from), take, block.begin() + kBlockText);
    // The array is reused for each part; without the fill, a short last part would keep text from
    // the one before.
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(kBlockText + take), block.end(), ' ');
    if (ErrorCode e = write_at(*file_, block_offset(chain[i]), block); e != err::kNone) return e;
  }
  // Set only after every block is written; on an earlier error the caller still has old_link and
  // nothing to release.
  release = old_link;
  new_link = chain.front();
  read_link_ = new_link;
  read_checksum_ = memo_checksum(buf);
  return maybe_commit();
}

ErrorCode MemoFile::set_next(std::uint32_t n, std::uint32_t next) {
  if (n == 0) return err::kInvalidMemoFile;
  std::array<std::uint8_t, 4> b{};
  codec::store_u32(b, 0, next);
  return write_at(*file_, block_offset(n) + kBlockNext, b);
}

// Replaces the head without looking at the blocks; the caller must make sure that head starts a
// valid free list.
ErrorCode MemoFile::set_free_head(std::uint32_t head) {
  codec::store_u32(header_, kHdrFreeHead, head);
  return write_header();
}

ErrorCode MemoFile::cut_to_blocks(std::uint32_t blocks) {
  // Keeps blocks 1 to blocks, and 0 leaves just the header. The count is widened so that the
  // product cannot wrap at 32 bits.
  return cut_at(*file_, kHeaderSize + std::uint64_t{blocks} * kBlockSize);
}

ErrorCode MemoFile::free_chain(std::uint32_t link) {
  if (link == 0) return err::kNone;
  if (shared_) {
    if (ErrorCode e = read_header(); e != err::kNone) return e;
  }
  std::vector<std::uint32_t> chain;
  if (ErrorCode e = chain_blocks(link, chain); e != err::kNone) return e;
  std::array<std::uint8_t, 4> next{};
  codec::store_u32(next, 0, free_head());
  // Puts the whole chain in front of the free list: with head 4 and chain 10, 11, block 11 now
  // points to 4 and the head becomes 10. The header is written last, so a stop in between leaves
  // the old list intact. The chain must not be on the free list already, or the list would form a
  // loop.
  if (ErrorCode e = write_at(*file_, block_offset(chain.back()) + kBlockNext, next); e != err::kNone)
    return e;
  codec::store_u32(header_, kHdrFreeHead, link);
  // These blocks can now be reused for another text, so write must not take this link for an
  // unchanged memo.
  if (read_link_ == link) read_link_ = 0;
  if (ErrorCode e = write_header(); e != err::kNone) return e;
  return maybe_commit();
}

}  // namespace vtl::store
