// The output ports a report can be sent to (LPT1-LPT4, COM1-COM4 and PRN,
// the standard printer) and where each one's output goes on this host.
//
//   port     default target
//   PRN      the print service's default destination
//   LPT1     the print service's default destination
//   LPT2-4   the print destination of that name ("LPT2")
//   COM1-4   the serial device /dev/ttyS0 ... /dev/ttyS3
//
// An environment setting VTL_<PORT> (VTL_LPT2, VTL_COM1, VTL_PRN) replaces
// the default: "file:/path/out.prn" writes to that file (created or
// emptied), a value starting with "/" is a device opened for writing
// (/dev/ttyUSB0), anything else names a print destination ("office"). An
// empty setting counts as unset.
//
// A name is a port when it is one of those names in any letter case,
// trailing blanks ignored, optionally followed by ':' or by an extension
// ("LPT2.TXT" is LPT2), as the devices are reserved names in every folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vtl::rt::device {

enum class PortKind { lpt, com, prn };

struct Port {
  PortKind kind = PortKind::prn;
  int number = 0;  // 1..4; 0 for PRN
  std::string name() const;  // "LPT1", "COM2", "PRN"
  friend bool operator==(const Port&, const Port&) = default;
};

std::optional<Port> parse_port(std::string_view name);

enum class TargetKind { print_queue, device, file };

struct Target {
  TargetKind kind = TargetKind::print_queue;
  // The destination's name (empty: the default destination), or the path.
  std::string name;
  friend bool operator==(const Target&, const Target&) = default;
};

using Environment = std::function<std::optional<std::string>(std::string_view name)>;
// The process environment.
std::optional<std::string> process_environment(std::string_view name);

Target port_target(const Port& port, const Environment& env = process_environment);

// In words, for messages: "print destination office", "the default print
// destination", "device /dev/ttyS0", "file /tmp/x.prn".
std::string describe(const Target& target);

}  // namespace vtl::rt::device
