// The functions of the crypto library that backups and restores use (the
// files' sums, the sealing of an archive), loaded the first time a run
// makes or reads a backup: the other runs of the program never map it.
#pragma once

#include <sodium.h>

#include <cstddef>
#include <string>

namespace vtl::dbtool {

inline constexpr const char* kSodiumSoname = "libsodium.so.23";

// Every function the sums and the sealing call, named once.
#define VTL_SODIUM_FUNCTIONS(X)                                                                  \
  X(sodium_init) X(sodium_bin2hex) X(crypto_hash_sha256_init) X(crypto_hash_sha256_update)       \
  X(crypto_hash_sha256_final) X(crypto_pwhash) X(randombytes_buf)                                \
  X(crypto_secretstream_xchacha20poly1305_init_push) X(crypto_secretstream_xchacha20poly1305_push) \
  X(crypto_secretstream_xchacha20poly1305_init_pull) X(crypto_secretstream_xchacha20poly1305_pull)

struct Sodium {
#define VTL_SODIUM_POINTER(name) decltype(&::name) name;
  VTL_SODIUM_FUNCTIONS(VTL_SODIUM_POINTER)
#undef VTL_SODIUM_POINTER
};

// Loads the library and starts it (sodium_init), once per process; false
// with `error` naming the library and the reason when it cannot be used.
bool sodium_ready(std::string& error);
bool sodium_ready();

// The loaded functions; only after sodium_ready() said true.
const Sodium& sodium();

// Clears memory that held a secret, in a way the compiler keeps.
void wipe(void* bytes, std::size_t size);

}  // namespace vtl::dbtool
