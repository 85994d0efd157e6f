// Sealed archives: a byte stream encrypted and authenticated with a key
// derived from a passphrase (libsodium: Argon2id for the key, the
// XChaCha20-Poly1305 secret stream for the data).
//
// Layout of a sealed file (integers little-endian):
//
//   offset  size  field
//   0       8     magic "VTLSEAL1"
//   8       8     Argon2id operations limit
//   16      8     Argon2id memory limit, bytes
//   24      16    salt
//   40      24    secret stream header
//   64      ...   chunks: a 4-byte length n, then n bytes of ciphertext
//                 (at most kChunkPlain bytes of data plus the stream's
//                 17-byte tag each)
//
// Invariants: the first chunk carries bytes 0-63 as its additional data, so
// a changed header cannot pass; the last chunk, and only the last, carries
// the stream's final tag, and nothing follows it, so a file cut short or
// lengthened is refused; every chunk is authenticated before any of its
// bytes is handed out.
#pragma once

#include <sodium.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/dbtool/byte_stream.h"

namespace vtl::dbtool {

namespace sealfmt {
inline constexpr std::string_view kMagic = "VTLSEAL1";
inline constexpr std::size_t kMagicOffset = 0;
inline constexpr std::size_t kOpsLimitOffset = 8;
inline constexpr std::size_t kMemLimitOffset = 16;
inline constexpr std::size_t kSaltOffset = 24;
inline constexpr std::size_t kStreamHeaderOffset = 40;
inline constexpr std::size_t kHeaderSize = 64;
inline constexpr std::size_t kChunkPlain = 64 * 1024;
inline constexpr std::size_t kChunkLengthSize = 4;
static_assert(kMagic.size() == kOpsLimitOffset - kMagicOffset);
static_assert(kSaltOffset + crypto_pwhash_SALTBYTES == kStreamHeaderOffset);
static_assert(kStreamHeaderOffset + crypto_secretstream_xchacha20poly1305_HEADERBYTES == kHeaderSize);
// The cost of the key derivation written by this program; a file asking
// for more than the reader's bounds is refused rather than obeyed.
inline constexpr std::uint64_t kOpsLimit = crypto_pwhash_OPSLIMIT_MODERATE;
inline constexpr std::uint64_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
inline constexpr std::uint64_t kMaxOpsLimit = 16;
inline constexpr std::uint64_t kMaxMemLimit = std::uint64_t{1} << 30;
}  // namespace sealfmt

// True when the first bytes of a file are those of a sealed file.
bool is_sealed(std::span<const std::uint8_t> first_bytes);

// Encrypts what is written to it into `out`. finish() writes the last chunk
// (it does not finish `out`).
class SealingSink final : public ByteSink {
 public:
  // Nullptr with `error` set when the key cannot be derived.
  static std::unique_ptr<SealingSink> start(ByteSink& out, std::string_view passphrase,
                                            std::string& error);
  ~SealingSink() override;
  bool write(std::span<const std::uint8_t> bytes) override;
  bool finish() override;

 private:
  explicit SealingSink(ByteSink& out) : out_(out) {}
  bool push(unsigned char tag);

  ByteSink& out_;
  crypto_secretstream_xchacha20poly1305_state state_{};
  std::array<std::uint8_t, sealfmt::kHeaderSize> header_{};
  bool first_ = true;
  std::vector<std::uint8_t> plain_;
};

// Decrypts a sealed file read from `in`.
class OpeningSource final : public ByteSource {
 public:
  // Reads and checks the header and derives the key; nullptr with `error`
  // set when the file is no sealed file or asks for more than allowed. A
  // wrong passphrase shows at the first read.
  static std::unique_ptr<OpeningSource> start(ByteSource& in, std::string_view passphrase,
                                              std::string& error);
  ~OpeningSource() override;
  std::ptrdiff_t read(std::span<std::uint8_t> out) override;
  // Reads to the end, checking every chunk and the end itself; false (with
  // error()) when anything is wrong.
  bool read_to_end();

 private:
  explicit OpeningSource(ByteSource& in) : in_(in) {}
  bool next_chunk();

  ByteSource& in_;
  crypto_secretstream_xchacha20poly1305_state state_{};
  std::array<std::uint8_t, sealfmt::kHeaderSize> header_{};
  bool first_ = true;
  bool final_ = false;
  std::vector<std::uint8_t> plain_;
  std::size_t served_ = 0;
};

// The message for a chunk that does not open.
inline constexpr const char* kWrongPassphrase =
    "the passphrase is wrong, or the archive has been changed";

}  // namespace vtl::dbtool
