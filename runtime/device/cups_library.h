// The functions of the host's print service library that printing uses,
// loaded the first time a run prints or asks a destination's state: most
// runs never print, and this library brings a long chain of its own.
#pragma once

#include <cups/cups.h>

#include <string>

namespace vtl::rt::device {

inline constexpr const char* kCupsSoname = "libcups.so.2";

// Every function printing calls, named once.
#define VTL_CUPS_FUNCTIONS(X)                                                                         \
  X(cupsCancelJob2) X(cupsCreateJob) X(cupsDoRequest) X(cupsEncryption) X(cupsFinishDocument)         \
  X(cupsGetDefault2) X(cupsLastErrorString) X(cupsServer) X(cupsStartDocument) X(cupsWriteRequestData) \
  X(httpAssembleURIf) X(httpClose) X(httpConnect2) X(httpSetTimeout) X(ippAddString) X(ippAddStrings) \
  X(ippDelete) X(ippFindAttribute) X(ippGetBoolean) X(ippGetInteger) X(ippGetStatusCode) X(ippNewRequest) \
  X(ippPort)

struct Cups {
#define VTL_CUPS_POINTER(name) decltype(&::name) name;
  VTL_CUPS_FUNCTIONS(VTL_CUPS_POINTER)
#undef VTL_CUPS_POINTER
};

// The loaded functions, or nullptr with `error` naming the library and the
// loader's reason. Loaded once per process; a failure is kept as well.
const Cups* cups_library(std::string& error);

}  // namespace vtl::rt::device
