/*
 * Turns a typed port name into a port, and a port into the place its output goes. A name that is
 * no port gives nullopt, which lets a caller treat it as a file name. The environment is passed in
 * as a function, so the choice of target can be tested without changing the process's variables.
 */
#include "runtime/device/ports.h"

#include <cstdlib>

#include "runtime/types/text.h"

namespace vtl::rt::device {

namespace {

// What may follow a device name: nothing, a colon, or an extension.
bool device_end(std::string_view rest) { return rest.empty() || rest == ":" || rest.front() == '.'; }

}  // namespace

std::string Port::name() const {
  switch (kind) {
    case PortKind::lpt: return "LPT" + std::to_string(number);
    case PortKind::com: return "COM" + std::to_string(number);
    case PortKind::prn: break;
  }
  return "PRN";
}

std::optional<Port> parse_port(std::string_view name) {
  name = rt::trim_right(name);
  if (rt::starts_with_ascii_nocase(name, "PRN") && device_end(name.substr(3))) return Port{PortKind::prn, 0};
  const bool lpt = rt::starts_with_ascii_nocase(name, "LPT"), com = rt::starts_with_ascii_nocase(name, "COM");
  // The size test guards name[3]. One digit is taken here and the rest must pass device_end, so
  // "LPT10" is no port.
  if ((!lpt && !com) || name.size() < 4 || name[3] < '1' || name[3] > '4') return std::nullopt;
  if (!device_end(name.substr(4))) return std::nullopt;
  return Port{lpt ? PortKind::lpt : PortKind::com, name[3] - '0'};
}

std::optional<std::string> process_environment(std::string_view name) {
  const std::string n(name);
  if (const char* v = std::getenv(n.c_str())) return std::string(v);
  return std::nullopt;
}

Target port_target(const Port& port, const Environment& env) {
  // The key is built from the canonical name, so "lpt2:" and "LPT2.TXT" both look up VTL_LPT2.
  if (auto v = env("VTL_" + port.name()); v && !v->empty()) {
    if (v->starts_with("file:")) return Target{TargetKind::file, v->substr(5)};
    if (v->starts_with("/")) return Target{TargetKind::device, *v};
    return Target{TargetKind::print_queue, *v};
  }
  switch (port.kind) {
    case PortKind::prn: return Target{TargetKind::print_queue, ""};
    case PortKind::lpt:
      return Target{TargetKind::print_queue, port.number == 1 ? std::string() : port.name()};
    // Serial devices count from 0 and ports from 1: COM1 is /dev/ttyS0.
    case PortKind::com: return Target{TargetKind::device, "/dev/ttyS" + std::to_string(port.number - 1)};
  }
  return Target{};
}

std::string describe(const Target& target) {
  switch (target.kind) {
    case TargetKind::print_queue:
      return target.name.empty() ? "the default print destination" : "print destination " + target.name;
    case TargetKind::device: return "device " + target.name;
    case TargetKind::file: return "file " + target.name;
  }
  return {};
}

}  // namespace vtl::rt::device
