/*
 * Defines the program's shared variables; the three message lines are references into one group,
 * so clearing the group blanks them too.
 */
#include "core/globals.h"

#include "core/dictionary.h"
#include "store/fields.h"

namespace vtl::app {

MessageGroup msggroup;
MessageLine& msgline1 = msggroup.line1;
MessageLine& msgline2 = msggroup.line2;
MessageLine& msgline3 = msggroup.line3;

ReportDestination rptdest;
std::int32_t startdate = 0;
std::int32_t enddate = 0;
std::uint8_t rptcancel = 0;

// Leaves both dates and rptcancel as they are; their definitions start them at 0.
void initialize_globals() {
  msggroup.clear();
  rptdest.clear();
  store::clear_record(medcategory());
  store::clear_record(medhistory());
  store::clear_record(medperson());
}

}  // namespace vtl::app
