/*
 * Turns the text of a destination choice into an open output and clears up after it.
 * resolve_destination sorts the choice into a Destination, destination_usable tells the user about
 * one that cannot be used, open_destination hands over the stream and end_destination removes the
 * temporary file. The Destination carries the state between these steps: it owns the temporary
 * file's stream until that is handed over and its scratch handle until the end. The steps run in
 * that order, with the viewer before end_destination, because the viewer still needs the file.
 */
#include "reports/destination/destination.h"

#include "core/data_set_files.h"
#include "core/globals.h"
#include "core/message_box.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "runtime/device/ports.h"
#include "runtime/types/fixed_string.h"
#include "runtime/types/text.h"

namespace vtl::reports {

namespace {

namespace fs = std::filesystem;

constexpr int kMaxCounter = 99999;

// A port: the first three characters, leading blanks removed and
// upper-cased, are LPT or COM, and the fourth as stored is a digit. 'L' or
// 'C' for a port, else 0.
char port_choice(std::string_view chosen) {
  // Blanks are skipped for the three letters only; the digit is read at index 3 of the unskipped
  // text. " LPT1" has 'T' there and so counts as a file name, while "lpt1.txt" is a port.
  std::string_view lead = chosen;
  while (!lead.empty() && lead.front() == ' ') lead.remove_prefix(1);
  std::string first3;
  for (std::size_t i = 0; i < 3 && i < lead.size(); ++i) first3 += rt::ascii_upper(lead[i]);
  if ((first3 != "LPT" && first3 != "COM") || chosen.size() < 4 || chosen[3] < '0' || chosen[3] > '9') return 0;
  return first3[0];
}

}  // namespace

TemporaryFile create_temporary_file(std::optional<std::string> dir) {
  TemporaryFile t;
  std::string prefix;
  if (dir) {
    const std::string_view d = rt::trim_right(*dir);
    if (!d.empty()) prefix = std::string(d) + (d.back() == '/' ? "" : "/");
  }
  // Only a name already taken moves the counter on. Any other failure, such as a missing folder,
  // would repeat for all 99999 names, so it ends the search at once.
  for (int n = 1; n <= kMaxCounter; ++n) {
    char base[16];
    std::snprintf(base, sizeof base, "RPT%05d.$$$", n);
    const std::string name = prefix + base;
    bool exists = false;
    std::string why;
    if (auto out = rt::device::create_new_file(name, exists, why)) {
      t.name = name;
      t.output = std::move(out);
      // The scratch handle is set after the exclusive creation succeeded, so a file that was there
      // before is not taken for removal.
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
    // A name over 64 characters would not fit rptdest, and the viewer would then look for a
    // different file. The stream is closed and the new file removed before the refusal is
    // returned.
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
  d.device = std::string(chosen);
  if (const char port = port_choice(chosen)) {
    // Only LPT ports get the ready test; COM ports pass untested. "LPT1.TXT" is tested as "LPT1",
    // though the whole text stays in d.device.
    if (port == 'L' && !ready(chosen.substr(0, 4))) {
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

std::string file_refusal(std::string_view name) {
  const std::string path(rt::trim_right(name));
  if (path.empty()) return "no file name was typed";
  if (const std::string data = app::data_set_file_at(path); !data.empty()) return "it is the data file " + fs::path(data).filename().string();
  struct stat st{};
  // lstat looks at the link itself; stat would follow it and the symbolic link test below could
  // not match.
  if (::lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "it is a symbolic link";
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    if (!S_ISREG(st.st_mode)) return "it is a device or a pipe, not a file";
    if (::access(path.c_str(), W_OK) != 0) return std::string("it may not be written: ") + std::strerror(errno);
    return {};
  }
  if (errno == ENOTDIR) return "its folder is not a folder";
  // errno still comes from the failed lstat here. ENOENT alone goes on, since a file that does not
  // exist yet may be created if its folder allows it.
  if (errno != ENOENT) return std::strerror(errno);
  const std::string folder = fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path().string();
  if (::stat(folder.c_str(), &st) != 0) return "its folder does not exist";
  if (!S_ISDIR(st.st_mode)) return "its folder is not a folder";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) return "its folder cannot be written";
  return {};
}

std::string destination_refusal(std::string_view rptdest) {
  const std::string_view chosen = rt::trim_right(rptdest);
  if (chosen == "CANCEL" || chosen == "SCREEN" || port_choice(chosen) != 0) return {};
  return file_refusal(chosen);
}

std::unique_ptr<rt::device::Output> open_destination(Destination& d, std::string_view what) {
  // Moving the stream out leaves d.output null, so a second call would open d.device by name
  // instead.
  if (d.output) return std::move(d.output);
  std::string why;
  if (auto out = rt::device::open_output(d.device, why)) return out;
  const std::string first = why;
  // A long name keeps its end: 30 characters become "..." plus the last 19, which is 22 in all.
  const std::string shown = d.device.size() > 22 ? "..." + d.device.substr(d.device.size() - 19) : d.device;
  if (!app::askmessage("The " + std::string(what) + " cannot go to " + shown + ":", app::message_tail(first),
                       "Print it on PRN instead?", "&Print on PRN"))
    return nullptr;
  auto out = rt::device::open_output("PRN", why);
  if (!out) {
    app::showmessage("PRN cannot be opened either:", app::message_tail(why));
    return nullptr;
  }
  // Callers read d.kind and d.view after this call, so both must describe PRN: a port, with no
  // file to view.
  d.kind = Destination::Kind::port;
  d.view.clear();
  d.device = "PRN";
  return out;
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
  // The kind decides about rptdest, the scratch handle about the removal; for ports and named
  // files neither applies.
  if (d.kind == Destination::Kind::screen) app::rptdest = "SCREEN";
  if (!d.temporary.empty() && !d.temporary.remove()) app::showmessage("Could not delete temporary file", d.tmpname);
}

}  // namespace vtl::reports
