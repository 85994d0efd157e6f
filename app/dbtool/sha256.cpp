/*
 * Feeds bytes into a running libsodium state and turns the result into hex text, skipping each
 * step when the library did not load.
 */
#include "app/dbtool/sha256.h"

#include <array>

#include "app/dbtool/sodium_library.h"

namespace vtl::dbtool {

Sha256::Sha256() : ready_(sodium_ready()) {
  if (ready_) sodium().crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
  if (ready_) sodium().crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
  if (!ready_) return {};
  std::array<unsigned char, crypto_hash_sha256_BYTES> sum{};
  sodium().crypto_hash_sha256_final(&state_, sum.data());
  // sodium_bin2hex also writes a closing zero, hence 65 characters, of which the string takes 64.
  std::array<char, crypto_hash_sha256_BYTES * 2 + 1> text{};
  sodium().sodium_bin2hex(text.data(), text.size(), sum.data(), sum.size());
  return std::string(text.data(), crypto_hash_sha256_BYTES * 2);
}

// Upper-case digits fail, as hex() writes lower case.
bool is_sha256_hex(const std::string& text) {
  if (text.size() != crypto_hash_sha256_BYTES * 2) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace vtl::dbtool
