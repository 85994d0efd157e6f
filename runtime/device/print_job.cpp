// Print jobs and the destination status through the host's print service
// (libcups). Every request runs on a connection of its own with a time
// limit, so that an absent or hung service makes the test answer "not
// ready" instead of waiting.
#include <cups/cups.h>

#include <memory>
#include <string>

#include "runtime/device/output.h"

namespace vtl::rt::device {

namespace {

constexpr int kConnectMs = 2000;
constexpr double kRequestSeconds = 5.0;

struct HttpClose {
  void operator()(http_t* h) const { httpClose(h); }
};
using Http = std::unique_ptr<http_t, HttpClose>;

Http connect() {
  Http h(httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr));
  if (h) httpSetTimeout(h.get(), kRequestSeconds, nullptr, nullptr);
  return h;
}

// The destination's name: the one given, or the service's default.
std::string resolve(http_t* http, const std::string& destination) {
  if (!destination.empty()) return destination;
  const char* d = cupsGetDefault2(http);
  return d ? d : "";
}

std::string named(const std::string& destination) {
  return destination.empty() ? "the default print destination" : "print destination " + destination;
}

class PrintJob : public Output {
 public:
  PrintJob(Http http, std::string dest, int job) : http_(std::move(http)), dest_(std::move(dest)), job_(job) {}
  ~PrintJob() override { close(); }

  bool write(std::string_view bytes) override {
    if (!open_ || !error_.empty()) return false;
    if (bytes.empty()) return true;
    if (cupsWriteRequestData(http_.get(), bytes.data(), bytes.size()) != HTTP_STATUS_CONTINUE) {
      error_ = "Cannot send to " + where() + ": " + cupsLastErrorString();
      return false;
    }
    return true;
  }

  bool close() override {
    if (!open_) return error_.empty();
    open_ = false;
    if (cupsFinishDocument(http_.get(), dest_.c_str()) > IPP_STATUS_OK_CONFLICTING && error_.empty())
      error_ = "The print job for " + where() + " failed: " + cupsLastErrorString();
    if (!error_.empty()) cupsCancelJob2(http_.get(), dest_.c_str(), job_, 0);
    return error_.empty();
  }

  std::string where() const override { return "print destination " + dest_; }

 private:
  Http http_;
  std::string dest_;
  int job_;
  bool open_ = true;
};

}  // namespace

std::unique_ptr<Output> open_print_job(const std::string& destination, std::string& error) {
  Http http = connect();
  if (!http) {
    error = "The print service cannot be reached for " + named(destination);
    return nullptr;
  }
  const std::string dest = resolve(http.get(), destination);
  if (dest.empty()) {
    error = "The print service has no default destination";
    return nullptr;
  }
  const int job = cupsCreateJob(http.get(), dest.c_str(), "Vitalogue report", 0, nullptr);
  if (job == 0) {
    error = "Cannot start a print job on " + dest + ": " + cupsLastErrorString();
    return nullptr;
  }
  if (cupsStartDocument(http.get(), dest.c_str(), job, "report", CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE) {
    error = "Cannot send a document to " + dest + ": " + cupsLastErrorString();
    cupsCancelJob2(http.get(), dest.c_str(), job, 0);
    return nullptr;
  }
  return std::make_unique<PrintJob>(std::move(http), dest, job);
}

bool print_destination_ready(const std::string& destination) {
  Http http = connect();
  if (!http) return false;
  const std::string dest = resolve(http.get(), destination);
  if (dest.empty()) return false;
  char uri[HTTP_MAX_URI];
  httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s",
                   dest.c_str());
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  static const char* const wanted[] = {"printer-state", "printer-is-accepting-jobs"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr, wanted);
  ipp_t* response = cupsDoRequest(http.get(), request, "/");
  bool ready = false;
  if (response != nullptr && ippGetStatusCode(response) <= IPP_STATUS_OK_CONFLICTING) {
    ipp_attribute_t* state = ippFindAttribute(response, "printer-state", IPP_TAG_ENUM);
    ipp_attribute_t* accepting = ippFindAttribute(response, "printer-is-accepting-jobs", IPP_TAG_BOOLEAN);
    ready = state != nullptr && ippGetInteger(state, 0) != IPP_PSTATE_STOPPED &&
            (accepting == nullptr || ippGetBoolean(accepting, 0));
  }
  ippDelete(response);
  return ready;
}

}  // namespace vtl::rt::device
