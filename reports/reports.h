// The report menu and the four expense reports it runs, each with its
// selection screens, destination screen, output with the progress window,
// the viewer and the removal of the temporary file.
#pragma once

namespace vtl::reports {

void reportmenu();
void rptall();
void rptcategory();
void rptperson();
void rptboth();

// The report viewer: shows the file named in rptdest (nothing when blank).
void viewreport();

}  // namespace vtl::reports
