// Print jobs and the destination status through the host's print service
// (libcups, loaded on first use). Every request runs on a connection of its
// own with a time limit, so that an absent or hung service makes the test
// answer "not ready" instead of waiting.
#include <memory>
#include <string>

#include "runtime/device/cups_library.h"
#include "runtime/device/output.h"

namespace vtl::rt::device {

namespace {

// Limits for the two phases: connecting, in milliseconds, and waiting on an open connection, in
// seconds.
constexpr int kConnectMs = 2000;
constexpr double kRequestSeconds = 5.0;

// The deleter carries the function table because httpClose is reached only through the loaded
// pointers.
struct HttpClose {
  const Cups* cups;
  void operator()(http_t* h) const { cups->httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

// The result is empty when no connection was made, so callers test it before use. The time limit
// is set here, ahead of any request on the connection.
Http connect(const Cups& cups) {
  Http h(cups.httpConnect2(cups.cupsServer(), cups.ippPort(), nullptr, AF_UNSPEC, cups.cupsEncryption(), 1,
                           kConnectMs, nullptr),
         HttpClose{&cups});
  if (h) cups.httpSetTimeout(h.get(), kRequestSeconds, nullptr, nullptr);
  return h;
}

// The destination's name: the one given, or the service's default.
std::string resolve(const Cups& cups, http_t* http, const std::string& destination) {
  // A given name is not checked here. An empty result means that the service has no default, and
  // both callers stop on it.
  if (!destination.empty()) return destination;
  const char* d = cups.cupsGetDefault2(http);
  return d ? d : "";
}

std::string named(const std::string& destination) {
  return destination.empty() ? "the default print destination" : "print destination " + destination;
}

// A job whose document has already been started. It owns the connection, since the data, the
// finish and a cancel all travel over it. The first error is kept: it stops later writes and
// decides in close() whether the job is cancelled.
class PrintJob : public Output {
 public:
  PrintJob(const Cups& cups, Http http, std::string dest, int job)
      : cups_(cups), http_(std::move(http)), dest_(std::move(dest)), job_(job) {}
  // Finishes a job that was never closed; after an explicit close() this does nothing more.
  ~PrintJob() override { close(); }

  bool write(std::string_view bytes) override {
    if (!open_ || !error_.empty()) return false;
    // Nothing to send counts as success and makes no call to the service.
    if (bytes.empty()) return true;
    if (cups_.cupsWriteRequestData(http_.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
      error_ = "Cannot send to " + where() + ": " + cups_.cupsLastErrorString();
      return false;
    }
    return true;
  }

  bool close() override {
    if (!open_) return error_.empty();
    // Cleared before the requests, so a second close() only repeats the result and cannot finish
    // or cancel the job twice.
    open_ = false;
    // Status codes up to this one are forms of success. The document is finished even after a
    // failed write, but then the earlier error stays as the reported one.
    if (cups_.cupsFinishDocument(http_.get(), dest_.c_str()) > IPP_STATUS_OK_CONFLICTING && error_.empty())
      error_ = "The print job for " + where() + " failed: " + cups_.cupsLastErrorString();
    // After any failure the job is cancelled, so that a cut-off report is not left to print. The
    // message was stored before this call, which may change the library's last error.
    if (!error_.empty()) cups_.cupsCancelJob2(http_.get(), dest_.c_str(), job_, 0);
    return error_.empty();
  }

  std::string where() const override { return "print destination " + dest_; }

 private:
  const Cups& cups_;
  Http http_;
  std::string dest_;
  int job_;
  bool open_ = true;
};

}  // namespace

// Goes from library to connection, destination, job and document, each step needing the one
// before. The error is set at the step that fails, and the connection closes itself on every early
// return.
std::unique_ptr<Output> open_print_job(const std::string& destination, std::string& error) {
  const Cups* loaded = cups_library(error);
  if (loaded == nullptr) return nullptr;
  const Cups& cups = *loaded;
  Http http = connect(cups);
  if (!http) {
    error = "The print service cannot be reached for " + named(destination);
    return nullptr;
  }
  const std::string dest = resolve(cups, http.get(), destination);
  if (dest.empty()) {
    error = "The print service has no default destination";
    return nullptr;
  }
  // The result is the job's number, with 0 meaning failure.
  const int job = cups.cupsCreateJob(http.get(), dest.c_str(), "Vitalogue report", 0, nullptr);
  if (job == 0) {
    error = "Cannot start a print job on " + dest + ": " + cups.cupsLastErrorString();
    return nullptr;
  }
  // The final 1 marks this as the job's last document, so finishing it completes the job.
  if (cups.cupsStartDocument(http.get(), dest.c_str(), job, "report", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    error = "Cannot send a document to " + dest + ": " + cups.cupsLastErrorString();
    // The job already exists at this point and would stay behind without a document.
    cups.cupsCancelJob2(http.get(), dest.c_str(), job, 0);
    return nullptr;
  }
  // The output keeps a reference to the function table, which is static and so outlives it.
  return std::make_unique<PrintJob>(cups, std::move(http), dest, job);
}

std::string print_service_unavailable() {
  std::string unused;
  return cups_library(unused) == nullptr ? std::string(kCupsSoname) + " (printing) cannot be loaded" : "";
}

// Without the library no destination can take a job: not ready (opening
// one tells why).
bool print_destination_ready(const std::string& destination) {
  std::string unused;
  const Cups* loaded = cups_library(unused);
  if (loaded == nullptr) return false;
  const Cups& cups = *loaded;
  Http http = connect(cups);
  if (!http) return false;
  const std::string dest = resolve(cups, http.get(), destination);
  if (dest.empty()) return false;
  char uri[HTTP_MAX_URI];
  // Builds the address with the name escaped, so blanks or other special characters in it stay
  // valid.
  cups.httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                        dest.c_str());
  ipp_t* request = cups.ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups.ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
  cups.ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  // This call frees the request whatever the outcome, so only the response is deleted below.
  ipp_t* response = cups.cupsDoRequest(http.get(), request, "/");
  bool ready = false;
  if (response != nullptr && cups.ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
    ipp_attribute_t* state = cups.ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* accepting = cups.ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    // A missing state counts as not ready, while a missing accepting flag counts as accepting. An
    // idle printer that reports no flag is therefore ready; a stopped one is not, whatever its
    // flag says.
    ready = state != nullptr && cups.ippGetInteger(state, 0) != IPP_PSTATE_STOPPED &&
            (accepting == nullptr || cups.ippGetBoolean(accepting, 0));
  }
  // Also reached with a null response, which ippDelete ignores.
  cups.ippDelete(response);
  return ready;
}

}  // namespace vtl::rt::device
