// Output of reports: a file, a device such as a serial port, or a job of the
// host's print service, written as raw bytes and finished by close().
//
//   std::string error;
//   auto out = open_output("LPT2", error);          // a port, else a file name
//   if (!out) ... error says why ...
//   out->write("text\r\n");
//   if (!out->close()) ... out->error() ...
//
// A print job is sent as raw text: the print service passes the bytes to
// the printer unchanged. A job is started when the output is opened and
// completed by close(); an output destroyed without close() is closed then.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "runtime/device/ports.h"

namespace vtl::rt::device {

class Output {
 public:
  virtual ~Output() = default;
  Output() = default;
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  // False once anything failed; the error says what.
  virtual bool write(std::string_view bytes) = 0;
  // Ends the output (the job is handed to the printer). False when that or
  // an earlier write failed.
  virtual bool close() = 0;
  // Where the bytes go, in words ("file /tmp/out.prn").
  virtual std::string where() const = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// A file, written beside its name and put in its place by close() (see
// replacing_file.h: a new file gets the mode of every file the program
// makes, as it holds medical data; a replaced one keeps its mode), so the
// name holds the old content until the new is complete, and the old
// content still when the output is destroyed without close(). A FIFO or a
// device at the name is written through; a symbolic link, a folder and
// anything else is refused.
std::unique_ptr<Output> open_file(const std::string& path, std::string& error);
// A file that must not exist yet: created exclusively, so that neither an
// existing file nor a symbolic link is followed. `exists` tells that the
// name was taken (the caller tries another).
std::unique_ptr<Output> create_new_file(const std::string& path, bool& exists, std::string& error);
// A device (serial port) opened for writing, neither created nor emptied.
std::unique_ptr<Output> open_device(const std::string& path, std::string& error);
// A raw job on a print destination (empty name: the default destination).
std::unique_ptr<Output> open_print_job(const std::string& destination, std::string& error);

std::unique_ptr<Output> open_target(const Target& target, std::string& error);
// A port name (see ports.h) opens that port's target; any other name is a
// file name. A blank name cannot be opened.
std::unique_ptr<Output> open_output(std::string_view name, std::string& error);

// Whether the port could take output now, without waiting: its print
// destination exists, is not stopped and accepts jobs; its device or file
// can be opened for writing. Asks the print service with a short time limit.
bool port_ready(const Port& port, const Environment& env = process_environment);
bool target_ready(const Target& target);
// The print-service part of the test (empty name: the default destination).
bool print_destination_ready(const std::string& destination);
// Empty while printing can work; else a short line (it fits a message box)
// naming the print service's library, which cannot be loaded: then no print
// destination is ready, and opening one fails with the loader's reason.
std::string print_service_unavailable();

}  // namespace vtl::rt::device
