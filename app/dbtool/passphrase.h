// Where the passphrase of an encrypted backup comes from: a key file, or
// the terminal with echo off. Never the command line, where every user of
// the machine could read it.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <cstddef>
#include <string>

namespace vtl::dbtool {

// Asked for a passphrase; `confirm` asks twice (a new backup). Nullopt after
// telling `err` why there is none.
using PassphraseSource = std::function<std::optional<std::string>(bool confirm, std::ostream& err)>;

// The longest passphrase a key file gives.
inline constexpr std::size_t kMaxKeyFileLine = 4096;

// The file's one line (its line end left out), read no further than just
// past kMaxKeyFileLine bytes and wiped from the buffer it was read into.
// An empty file, a longer one or one of several lines, and a file that
// cannot be read give none, after a message.
PassphraseSource passphrase_from_file(std::string path);
// Asks on the controlling terminal (/dev/tty) with echo off.
PassphraseSource passphrase_from_terminal();

}  // namespace vtl::dbtool
