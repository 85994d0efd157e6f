/*
 * Seals a byte stream in chunks under a key derived from a passphrase, and opens it again. The
 * writing side gathers plaintext until a chunk is full and more data follows, or until finish();
 * the reading side checks one chunk at a time and serves reads from its plaintext. Both carry a
 * cipher state from chunk to chunk, so chunks must be handled in file order. start() has loaded
 * the library and set up that state before it hands out an object.
 */
#include "app/dbtool/sealed_stream.h"

#include <algorithm>
#include <cstring>

#include "app/dbtool/sha256.h"
#include "app/dbtool/sodium_library.h"

namespace vtl::dbtool {

namespace {

using Stream = std::array<unsigned char, crypto_secretstream_xchacha20poly1305_KEYBYTES>;

// Byte i takes bits 8*i to 8*i+7, so the order is little-endian on any host: 0x0102 becomes 02 01
// and six zeros.
void put_u64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint64_t get_u64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// Derives the stream key; false when the derivation fails (out of memory).
bool derive(Stream& key, std::string_view passphrase, const std::uint8_t* salt,
            std::uint64_t ops, std::uint64_t mem) {
  // The limits are parameters because a reader must repeat those stored in the file; other limits
  // give another key.
  return sodium().crypto_pwhash(key.data(), key.size(), passphrase.data(), passphrase.size(), salt, ops,
                       static_cast<std::size_t>(mem), crypto_pwhash_ALG_ARGON2ID13) == 0;
}

}  // namespace

bool is_sealed(std::span<const std::uint8_t> first_bytes) {
  return first_bytes.size() >= sealfmt::kMagic.size() &&
         std::memcmp(first_bytes.data(), sealfmt::kMagic.data(), sealfmt::kMagic.size()) == 0;
}

// --- sealing --------------------------------------------------------------------

std::unique_ptr<SealingSink> SealingSink::start(ByteSink& out, std::string_view passphrase,
                                                std::string& error) {
  // Must precede every sodium() call, which dereferences a null pointer when the library did not
  // load.
  if (!sodium_ready(error)) return nullptr;
  std::unique_ptr<SealingSink> s(new SealingSink(out));
  std::uint8_t* h = s->header_.data();
  std::memcpy(h + sealfmt::kMagicOffset, sealfmt::kMagic.data(), sealfmt::kMagic.size());
  put_u64(h + sealfmt::kOpsLimitOffset, sealfmt::kOpsLimit);
  put_u64(h + sealfmt::kMemLimitOffset, sealfmt::kMemLimit);
  sodium().randombytes_buf(h + sealfmt::kSaltOffset, crypto_pwhash_SALTBYTES);
  Stream key{};
  if (!derive(key, passphrase, h + sealfmt::kSaltOffset, sealfmt::kOpsLimit, sealfmt::kMemLimit)) {
    error = "not enough memory to derive the key from the passphrase";
    return nullptr;
  }
  // This call writes the stream header into bytes 40 to 63, so the file header is complete, and
  // may be written out, only afterwards.
  sodium().crypto_secretstream_xchacha20poly1305_init_push(&s->state_, h + sealfmt::kStreamHeaderOffset,
                                                  key.data());
  wipe(key.data(), key.size());
  if (!out.write(s->header_)) {
    error = out.error();
    return nullptr;
  }
  // With room for a full chunk the buffer never reallocates, which would leave plaintext in freed
  // memory that wipe() does not reach.
  s->plain_.reserve(sealfmt::kChunkPlain);
  return s;
}

SealingSink::~SealingSink() {
  wipe(&state_, sizeof state_);
  if (!plain_.empty()) wipe(plain_.data(), plain_.size());
}

// Seals the whole buffer as one chunk, even an empty one. 65536 bytes of data give a clen of 65553
// and, with the length, 65557 bytes of output.
bool SealingSink::push(unsigned char tag) {
  std::vector<std::uint8_t> chunk(sealfmt::kChunkLengthSize + plain_.size() +
                                  crypto_secretstream_xchacha20poly1305_ABYTES);
  unsigned long long clen = 0;
  const std::uint8_t* ad = first_ ? header_.data() : nullptr;
  const std::size_t adlen = first_ ? header_.size() : 0;
  sodium().crypto_secretstream_xchacha20poly1305_push(&state_, chunk.data() + sealfmt::kChunkLengthSize,
                                             &clen, plain_.data(), plain_.size(), ad, adlen, tag);
  first_ = false;
  for (std::size_t i = 0; i < sealfmt::kChunkLengthSize; ++i)
    chunk[i] = static_cast<std::uint8_t>(clen >> (8 * i));
  // clear() only resets the size, so the plaintext has to be wiped before it.
  wipe(plain_.data(), plain_.size());
  plain_.clear();
  // A failed write cannot be repeated: the plaintext is gone and the cipher state has moved on.
  if (!out_.write(chunk)) {
    error_ = out_.error();
    return false;
  }
  return true;
}

bool SealingSink::write(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    // This is 0 when an earlier call ended exactly on a full chunk; that pass copies nothing and
    // only seals, and the next one copies.
    const std::size_t room = sealfmt::kChunkPlain - plain_.size();
    const std::size_t n = std::min(room, bytes.size());
    plain_.insert(plain_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    bytes = bytes.subspan(n);
    // A full chunk waits for more: the last chunk must carry the final tag.
    if (plain_.size() == sealfmt::kChunkPlain && !bytes.empty() &&
        !push(crypto_secretstream_xchacha20poly1305_TAG_MESSAGE))
      return false;
  }
  return true;
}

// Pushes even when nothing is buffered, so empty input still gives one chunk, 17 bytes of
// ciphertext, that carries the final tag.
bool SealingSink::finish() { return push(crypto_secretstream_xchacha20poly1305_TAG_FINAL); }

// --- opening --------------------------------------------------------------------

std::unique_ptr<OpeningSource> OpeningSource::start(ByteSource& in, std::string_view passphrase,
                                                    std::string& error) {
  if (!sodium_ready(error)) return nullptr;
  std::unique_ptr<OpeningSource> s(new OpeningSource(in));
  const std::ptrdiff_t n = in.read(s->header_);
  if (n < 0) {
    error = in.error();
    return nullptr;
  }
  if (static_cast<std::size_t>(n) != s->header_.size() || !is_sealed(s->header_)) {
    error = "the file is not an encrypted backup of this program";
    return nullptr;
  }
  const std::uint8_t* h = s->header_.data();
  const std::uint64_t ops = get_u64(h + sealfmt::kOpsLimitOffset);
  const std::uint64_t mem = get_u64(h + sealfmt::kMemLimitOffset);
  // These numbers are not authenticated yet, so they are bounded before the derivation spends the
  // time and memory they ask for.
  if (ops < crypto_pwhash_OPSLIMIT_MIN || ops > sealfmt::kMaxOpsLimit ||
      mem < crypto_pwhash_MEMLIMIT_MIN || mem > sealfmt::kMaxMemLimit) {
    error = "the archive's header is damaged (its key derivation settings are out of bounds)";
    return nullptr;
  }
  Stream key{};
  if (!derive(key, passphrase, h + sealfmt::kSaltOffset, ops, mem)) {
    error = "not enough memory to derive the key from the passphrase";
    return nullptr;
  }
  const int r = sodium().crypto_secretstream_xchacha20poly1305_init_pull(
      &s->state_, h + sealfmt::kStreamHeaderOffset, key.data());
  wipe(key.data(), key.size());
  if (r != 0) {
    error = "the archive's header is damaged";
    return nullptr;
  }
  return s;
}

OpeningSource::~OpeningSource() {
  wipe(&state_, sizeof state_);
  if (!plain_.empty()) wipe(plain_.data(), plain_.size());
}

// Replaces the served plaintext with that of the next chunk. A failure leaves its message in
// error_, which read() tests first, so later reads fail too.
bool OpeningSource::next_chunk() {
  std::array<std::uint8_t, sealfmt::kChunkLengthSize> len_bytes{};
  const std::ptrdiff_t got = in_.read(len_bytes);
  if (got < 0) {
    error_ = in_.error();
    return false;
  }
  // Even an end exactly between two chunks is an error, because no length is asked for once the
  // final tag has been seen.
  if (got == 0 || static_cast<std::size_t>(got) != len_bytes.size()) {
    error_ = "the archive is cut short (its end is missing)";
    return false;
  }
  std::uint32_t len = 0;
  for (std::size_t i = len_bytes.size(); i-- > 0;) len = (len << 8) | len_bytes[i];
  constexpr std::size_t kAbytes = crypto_secretstream_xchacha20poly1305_ABYTES;
  // Tested before the buffer is allocated, so a damaged length cannot ask for gigabytes. Valid
  // values run from 17 (no data) to 65553.
  if (len < kAbytes || len > sealfmt::kChunkPlain + kAbytes) {
    error_ = first_ ? kWrongPassphrase : "the archive has been changed (a chunk of impossible length)";
    return false;
  }
  std::vector<std::uint8_t> cipher(len);
  const std::ptrdiff_t n = in_.read(cipher);
  if (n < 0) {
    error_ = in_.error();
    return false;
  }
  if (static_cast<std::size_t>(n) != len) {
    error_ = "the archive is cut short (its end is missing)";
    return false;
  }
  plain_.assign(len - kAbytes, 0);
  served_ = 0;
  unsigned long long plen = 0;
  unsigned char tag = 0;
  const std::uint8_t* ad = first_ ? header_.data() : nullptr;
  const std::size_t adlen = first_ ? header_.size() : 0;
  if (sodium().crypto_secretstream_xchacha20poly1305_pull(&state_, plain_.data(), &plen, &tag,
                                                 cipher.data(), cipher.size(), ad, adlen) != 0) {
    error_ = first_ ? kWrongPassphrase : "the archive has been changed (a chunk fails its check)";
    // Empties the buffer so that read() finds nothing to serve from a chunk that failed.
    plain_.clear();
    return false;
  }
  first_ = false;
  plain_.resize(static_cast<std::size_t>(plen));
  if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
    final_ = true;
    std::array<std::uint8_t, 1> extra{};
    const std::ptrdiff_t more = in_.read(extra);
    if (more != 0) {
      error_ = more < 0 ? in_.error() : "the archive has been changed (bytes after its end)";
      plain_.clear();
      return false;
    }
  }
  return true;
}

// Fills `out` completely unless the archive ends, so a short count means the end. When a later
// chunk fails, the call returns -1 and does not report bytes it has already copied.
std::ptrdiff_t OpeningSource::read(std::span<std::uint8_t> out) {
  if (!error_.empty()) return -1;
  std::size_t given = 0;
  while (given < out.size()) {
    if (served_ == plain_.size()) {
      if (final_) break;
      if (!next_chunk()) return -1;
      // Goes round again rather than copying, since the new chunk may hold no data; if it was the
      // final one, the test above then ends the loop.
      continue;
    }
    const std::size_t n = std::min(out.size() - given, plain_.size() - served_);
    std::memcpy(out.data() + given, plain_.data() + served_, n);
    served_ += n;
    given += n;
  }
  return static_cast<std::ptrdiff_t>(given);
}

bool OpeningSource::read_to_end() {
  std::array<std::uint8_t, 4096> sink{};
  for (;;) {
    const std::ptrdiff_t n = read(sink);
    if (n < 0) return false;
    if (n == 0) return true;
  }
}

}  // namespace vtl::dbtool
