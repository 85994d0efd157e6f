// The program's shared variables: the three message lines shown by the
// message box, the report destination, the date range of the history lists
// and reports, and the report-cancel flag. Also the start-up clearing.
#pragma once

#include <cstdint>

#include "runtime/types/fixed_string.h"

namespace vtl::app {

using MessageLine = rt::FixedString<45>;
using ReportDestination = rt::FixedString<64>;

// msgline1..msgline3, kept together so they can be cleared as one.
struct MessageGroup {
  MessageLine line1;
  MessageLine line2;
  MessageLine line3;

  void clear() {
    line1.clear();
    line2.clear();
    line3.clear();
  }
};

extern MessageGroup msggroup;
extern MessageLine& msgline1;  // msggroup.line1
extern MessageLine& msgline2;  // msggroup.line2
extern MessageLine& msgline3;  // msggroup.line3

extern ReportDestination rptdest;  // blank at start
extern std::int32_t startdate;     // day numbers, 0 = no date
extern std::int32_t enddate;
extern std::uint8_t rptcancel;     // 1 when the report date screen was left with Esc

// Start-up: clears the message group, fills rptdest with blanks, then clears
// the record buffers of MEDCATEGORY, MEDHISTORY and MEDPERSON, in that order.
void initialize_globals();

}  // namespace vtl::app
