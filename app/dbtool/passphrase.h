// Where the passphrase of an encrypted backup comes from: a key file, or
// the terminal with echo off. Never the command line, where every user of
// the machine could read it.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

namespace vtl::dbtool {

// Asked for a passphrase; `confirm` asks twice (a new backup). Nullopt after
// telling `err` why there is none.
using PassphraseSource = std::function<std::optional<std::string>(bool confirm, std::ostream& err)>;

// The whole content of the file, less one line end at its end. An empty
// file or a file that cannot be read gives none.
PassphraseSource passphrase_from_file(std::string path);
// Asks on the controlling terminal (/dev/tty) with echo off.
PassphraseSource passphrase_from_terminal();

}  // namespace vtl::dbtool
