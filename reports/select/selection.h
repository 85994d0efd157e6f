// The screens that choose what a report covers and where it goes. They take
// no arguments and return nothing: they leave their choice in the globals
// (startdate, enddate, rptcancel, rptdest) and in the record buffers.
//
//   askrptdate   the date range; rptcancel 1 when left with Esc
//   askcatdate   the range and a category (MEDCATEGORY buffer, blank on cancel)
//   askperdate   the range and a family member (MEDPERSON buffer and memo,
//                cleared on cancel)
//   askcatfirst  a category, without dates and without a cancel button;
//                Esc leaves it: rptcancel 1, the category cleared
//   rptwhere     the destination into rptdest ("CANCEL" on Esc)
//
// An end date of 0 becomes today when a range screen is shown and after
// every field completed on it (askcatfirst leaves it alone). The dates are
// not checked against each other.
#pragma once

namespace vtl::reports {

void askrptdate();
void askcatdate();
void askperdate();
void askcatfirst();
void rptwhere();

}  // namespace vtl::reports
