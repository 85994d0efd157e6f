#include "reports/destination/destination.h"

#include "core/data_set_files.h"
#include "core/globals.h"
#include "core/message_box.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/device/ports.h"
#include "runtime/types/fixed_string.h"
#include "runtime/types/text.h"

namespace vtl::reports {

namespace {

constexpr int kMaxCounter = 99999;

}  // namespace

TemporaryFile create_temporary_file(std::optional<std::string> dir) {
  TemporaryFile t;
  std::string prefix;
  if (dir) {
    const std::string_view d = rt::trim_right(*dir);
    if (!d.empty()) prefix = std::string(d) + (d.back() == '/' ? "" : "/");
  }
  for (int n = 1; n <= kMaxCounter; ++n) {
    char base[16];
    std::snprintf(base, sizeof base, "RPT%05d.$$$", n);
    const std::string name = prefix + base;
    bool exists = false;
    std::string why;
    if (auto out = rt::device::create_new_file(name, exists, why)) {
      t.name = name;
      t.output = std::move(out);
      t.scratch = rt::ScratchFile(name);
      return t;
    }
    if (!exists) {
      t.error = why;
      return t;
    }
  }
  t.error = "Every temporary report name is taken in " + (prefix.empty() ? std::string(".") : prefix);
  return t;
}

bool host_port_ready(std::string_view port) {
  const auto p = rt::device::parse_port(port);
  return p && rt::device::port_ready(*p);
}

Destination resolve_destination(std::string_view rptdest, const PortReady& ready, std::optional<std::string> tmpdir) {
  Destination d;
  const std::string_view chosen = rt::trim_right(rptdest);
  if (chosen == "CANCEL") return d;
  if (chosen == "SCREEN") {
    TemporaryFile t = create_temporary_file(std::move(tmpdir));
    if (!t.output || t.name.size() > kDestinationWidth) {
      d.kind = Destination::Kind::no_temporary;
      if (t.output) {
        t.output.reset();
        t.scratch.remove();
        d.error = "The VTLTMP folder name is too long";
      } else {
        d.error = t.error;
      }
      return d;
    }
    d.kind = Destination::Kind::screen;
    d.device = d.view = d.tmpname = t.name;
    d.output = std::move(t.output);
    d.temporary = std::move(t.scratch);
    return d;
  }
  std::string_view lead = chosen;
  while (!lead.empty() && lead.front() == ' ') lead.remove_prefix(1);
  std::string first3;
  for (std::size_t i = 0; i < 3 && i < lead.size(); ++i) first3 += rt::ascii_upper(lead[i]);
  d.device = std::string(chosen);
  if ((first3 == "LPT" || first3 == "COM") && chosen.size() >= 4 && chosen[3] >= '0' && chosen[3] <= '9') {
    if (first3 == "LPT" && !ready(chosen.substr(0, 4))) {
      d.kind = Destination::Kind::not_ready;
      return d;
    }
    d.kind = Destination::Kind::port;
    return d;
  }
  d.error = app::data_set_file_at(d.device);
  d.kind = d.error.empty() ? Destination::Kind::file : Destination::Kind::data_file;
  d.view = d.device;
  return d;
}

Destination resolve_destination_here(std::string_view rptdest) {
  std::optional<std::string> dir;
  if (const char* v = std::getenv("VTLTMP")) dir = v;
  Destination d = resolve_destination(rptdest, host_port_ready, dir);
  if (d.kind == Destination::Kind::not_ready) d.error = rt::device::print_service_unavailable();
  return d;
}

bool destination_usable(const Destination& d, std::string_view no_screen_file, std::string_view no_data_file) {
  switch (d.kind) {
    case Destination::Kind::cancel: return false;
    case Destination::Kind::not_ready:
      app::showmessage("The Printer is Off-Line!", d.error.empty() ? "Please correct this situation" : d.error);
      return false;
    case Destination::Kind::no_temporary: app::showmessage(no_screen_file, app::message_tail(d.error)); return false;
    case Destination::Kind::data_file: app::showmessage(no_data_file, app::message_tail(d.error)); return false;
    default: return true;
  }
}

}  // namespace vtl::reports

namespace vtl::reports {

void end_destination(Destination& d) {
  if (d.kind == Destination::Kind::screen) app::rptdest = "SCREEN";
  if (!d.temporary.empty() && !d.temporary.remove()) app::showmessage("Could not delete temporary file", d.tmpname);
}

}  // namespace vtl::reports
