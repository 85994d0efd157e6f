// libFuzzer target of the printer control file: the input is the text of a
// PRINTER.CTL. Parsing may refuse it (naming a line) but never crash, hang
// or read out of bounds; a table it accepts answers every query, and a
// refusal always says why.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/report/printer_controls.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace report = vtl::rt::report;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<report::PrinterControls> controls = report::PrinterControls::parse(text, error);
  if (!controls) {
    if (error.empty()) __builtin_trap();  // a refusal names its reason
    return 0;
  }
  (void)report::form_feed(*controls);
  (void)controls->has_type(report::kGenericPrinter);
  // Queries with the input's own first line as type and control name.
  const std::string_view first = text.substr(0, text.find('\n'));
  (void)controls->control(first, first);
  (void)controls->control(report::kGenericPrinter, report::kFormFeed);
  return 0;
}
