// Printing through the host's print service for real: raw jobs reach the
// printer byte for byte, and the ready test follows the destination's state.
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/device/output.h"
#include "runtime/report/report.h"
#include "support/print_service.h"

namespace vtl::rt::device {
namespace {

class PrintServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::print_scheduler_installed()) return;
    service_ = new test::PrintService();
    sink_ = new test::ByteSink();
  }
  static void TearDownTestSuite() {
    delete sink_;
    delete service_;
  }
  void SetUp() override {
    if (!test::print_scheduler_installed()) {
      if (std::getenv("CI") != nullptr) FAIL() << "the print scheduler (Debian package cups) is not installed";
      GTEST_SKIP() << "the print scheduler (Debian package cups) is not installed";
    }
    ASSERT_TRUE(service_->ok()) << service_->error();
    ASSERT_GT(sink_->port(), 0);
    sink_->clear();
  }
  static inline test::PrintService* service_ = nullptr;
  static inline test::ByteSink* sink_ = nullptr;
};

TEST_F(PrintServiceTest, RawJobsArriveByteForByteAndReadinessFollowsTheQueue) {
  ASSERT_TRUE(service_->add_queue("vtlraw", sink_->port(), true));
  EXPECT_TRUE(print_destination_ready("vtlraw"));
  EXPECT_TRUE(print_destination_ready(""));  // the default destination
  EXPECT_FALSE(print_destination_ready("vtlmissing"));

  // Every byte value, a form feed and CR LF included, passes unchanged.
  std::string payload;
  for (int i = 0; i < 256; ++i) payload += static_cast<char>(i);
  payload += "line\r\n\f\r\n";
  std::string error;
  auto job = open_print_job("vtlraw", error);
  ASSERT_TRUE(job) << error;
  ASSERT_TRUE(job->write(payload));
  ASSERT_TRUE(job->close()) << job->error();
  EXPECT_EQ(sink_->wait_for(payload.size()), payload);

  // A stopped destination is not ready; enabled again, it is.
  ASSERT_TRUE(service_->run("cupsdisable vtlraw"));
  EXPECT_FALSE(print_destination_ready("vtlraw"));
  ASSERT_TRUE(service_->run("cupsenable vtlraw"));
  EXPECT_TRUE(print_destination_ready("vtlraw"));
  // Not accepting jobs: not ready either.
  ASSERT_TRUE(service_->run("cupsreject vtlraw"));
  EXPECT_FALSE(print_destination_ready("vtlraw"));
  ASSERT_TRUE(service_->run("cupsaccept vtlraw"));
}

TEST_F(PrintServiceTest, ReportsToLpt1AndPrnGoToTheDefaultDestination) {
  ASSERT_TRUE(service_->add_queue("vtlraw", sink_->port(), true));
  for (const char* port : {"LPT1", "PRN"}) {
    sink_->clear();
    std::string line = "first";
    report::Report r(report::ReportDecl{
        .page_length = 2,
        .blocks = {report::Block{.rows = {{report::string(1, "s80", [&] { return std::string_view(line); })}}}}});
    ASSERT_EQ(r.open(port).status, report::OpenOutcome::Status::as_asked) << port;
    for (const char* t : {"first", "second", "third"}) {
      line = t;
      ASSERT_TRUE(r.print(1));
    }
    ASSERT_TRUE(r.close()) << r.error();
    // Each page of 2 lines, then the form feed of a printer.
    const std::string want = "first\r\nsecond\r\n\fthird\r\n\r\n\f";
    EXPECT_EQ(sink_->wait_for(want.size()), want) << port;
  }
}

}  // namespace
}  // namespace vtl::rt::device
