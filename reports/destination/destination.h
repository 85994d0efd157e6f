// Where a report goes: the destination the user chose (rptdest) resolved
// into what the report engine opens, what the viewer shows afterwards and
// the temporary file to remove.
//
//   chosen            device (engine)     viewer shows   removed
//   "CANCEL"          -- the report is abandoned --
//   "SCREEN"          RPTnnnnn.$$$        that file      that file
//   LPTn, LPTn.TXT    the port            nothing        --      (printer-ready test first)
//   COMn              the port            nothing        --
//   anything else     that file name      that file      --      (blank: the engine falls back to PRN)
//   a data file       -- refused: the report would replace MEDHISTO.DAT or its kin --
//
// A port is a choice whose first three characters, leading blanks removed
// and upper-cased, are LPT or COM, with a digit as its fourth character.
// The names are kept whole: the engine writes to exactly the file that the
// viewer shows and that is removed.
//
// The temporary file is the first RPTnnnnn.$$$ (00001 ... 99999) that can
// be created new in the folder VTLTMP names (the current folder when it is
// not set); it is created exclusively, so no existing file or symbolic link
// is followed, and the search runs in the folder the file is written to.
// It holds medical data: it is a scratch file (runtime/program/
// scratch_files.h), removed when the report is done and on every end of
// the program, a signal's included, and its name is never offered again
// (rptdest goes back to SCREEN).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/device/output.h"
#include "runtime/program/scratch_files.h"

namespace vtl::reports {

// Longest name the destination variable (rptdest) holds.
inline constexpr std::size_t kDestinationWidth = 64;

struct TemporaryFile {
  std::string name;  // directory, separator and RPTnnnnn.$$$; empty on failure
  std::unique_ptr<rt::device::Output> output;
  rt::ScratchFile scratch;  // removes the file
  std::string error;
};

// `dir` is the VTLTMP setting (nullopt or blank: the current folder).
TemporaryFile create_temporary_file(std::optional<std::string> dir);

struct Destination {
  enum class Kind { cancel, not_ready, no_temporary, data_file, port, file, screen };
  Kind kind = Kind::cancel;
  std::string device;   // what the engine opens
  std::string view;     // rptdest afterwards: the file to show, blank for a port
  std::string tmpname;  // the file to remove afterwards, empty for none
  std::unique_ptr<rt::device::Output> output;  // the temporary file, already open
  rt::ScratchFile temporary;                    // removes it on every way out
  std::string error;    // no_temporary: why; data_file: the data file named; not_ready: why
                        // no port can print, when printing itself cannot work (else empty)
};

using PortReady = std::function<bool(std::string_view port)>;
// The printer-ready test of the host's ports.
bool host_port_ready(std::string_view port);

Destination resolve_destination(std::string_view rptdest, const PortReady& ready = host_port_ready,
                                std::optional<std::string> tmpdir = std::nullopt);
// The same with the VTLTMP setting of the environment.
Destination resolve_destination_here(std::string_view rptdest);

// Why a report cannot be written to the file named, in words that fit a
// message line ("its folder does not exist"); empty when it can. A data
// file of the folder, a folder, a symbolic link, a device or a pipe, a
// file or folder that may not be written are refused.
std::string file_refusal(std::string_view name);
// The same for a destination chosen on rptwhere: empty for the ports, the
// screen and a cancel, the file's refusal for anything else (a blank name
// included).
std::string destination_refusal(std::string_view rptdest);

// Opens the output `d` points at (the temporary file it holds, a port, a
// file). When a port or file cannot be opened the box asks whether to
// print on PRN instead ("The `what` cannot go to ..."), Cancel first; PRN then becomes the port printed
// to (`d.kind` port, nothing to view). Null when cancelled or when PRN
// cannot be opened either (the box has told why).
std::unique_ptr<rt::device::Output> open_destination(Destination& d, std::string_view what);

// Whether the output can go where `d` points. When it cannot, the box that
// says why has been shown (none for a cancel): "The Printer is Off-Line!"
// with why no port can print when printing itself cannot work, else the
// plain advice; or `no_screen_file` / `no_data_file` with the reason.
bool destination_usable(const Destination& d, std::string_view no_screen_file, std::string_view no_data_file);

// After the output has been shown: the temporary file removed (a box says
// so when it cannot be), and rptdest back to SCREEN after a screen output,
// so that the next report does not take the removed name for a file name.
void end_destination(Destination& d);

}  // namespace vtl::reports
