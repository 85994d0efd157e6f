// SHA-256 over a stream of bytes (libsodium's), as lower-case hex text. The
// library is started on first use; where it cannot be (sodium_ready() tells
// why) the sum is empty text, which matches no sum.
#pragma once

#include <sodium.h>

#include <cstdint>
#include <span>
#include <string>

namespace vtl::dbtool {

class Sha256 {
 public:
  Sha256();
  void update(std::span<const std::uint8_t> bytes);
  // The 64 hex digits of the sum of everything given so far; the object is
  // spent afterwards.
  std::string hex();

 private:
  crypto_hash_sha256_state state_{};
  bool ready_ = false;
};

// True for 64 lower-case hex digits.
bool is_sha256_hex(const std::string& text);

}  // namespace vtl::dbtool
