// The functions of the PDF library that PDF output uses, loaded the first
// time a run makes a PDF: the other runs never map it.
#pragma once

#include <hpdf.h>

#include <string>

namespace vtl::reportcli {

inline constexpr const char* kHpdfSoname = "libhpdf-2.3.0.so";

// Every function the PDF writer calls, named once.
#define VTL_HPDF_FUNCTIONS(X)                                                                          \
  X(HPDF_AddPage) X(HPDF_Free) X(HPDF_GetFont) X(HPDF_GetStreamSize) X(HPDF_New) X(HPDF_Page_BeginText) \
  X(HPDF_Page_EndText) X(HPDF_Page_Fill) X(HPDF_Page_GetHeight) X(HPDF_Page_GetWidth)                  \
  X(HPDF_Page_Rectangle) X(HPDF_Page_SetFontAndSize) X(HPDF_Page_SetRGBFill) X(HPDF_Page_SetSize)      \
  X(HPDF_Page_TextOut) X(HPDF_ReadFromStream) X(HPDF_SaveToStream) X(HPDF_SetCompressionMode)              \
  X(HPDF_UseUTFEncodings) X(HPDF_LoadTTFontFromFile) X(HPDF_Page_SetLineWidth) X(HPDF_Page_MoveTo)         \
  X(HPDF_Page_LineTo) X(HPDF_Page_Stroke) X(HPDF_Page_SetRGBStroke)

struct Hpdf {
#define VTL_HPDF_POINTER(name) decltype(&::name) name;
  VTL_HPDF_FUNCTIONS(VTL_HPDF_POINTER)
#undef VTL_HPDF_POINTER
};

// The loaded functions, or nullptr with `error` naming the library and the
// loader's reason. Loaded once per process; a failure is kept as well.
const Hpdf* hpdf_library(std::string& error);

}  // namespace vtl::reportcli
