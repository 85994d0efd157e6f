/*
 * Checks the path from a port name to an output: a name is parsed into a port, the port is mapped
 * to a target through environment settings, and the target is tested for readiness or opened. The
 * file tests work on real folders under the test temp directory. They fix when an existing file
 * may be emptied, when it must be refused, and that asking about readiness leaves the disk as it
 * was.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "runtime/device/output.h"
#include "runtime/device/ports.h"
#include "runtime/fs/file_services.h"

namespace vtl::rt::device {
namespace {

// Letter case, trailing blanks, a final colon and an extension do not matter, so LPT2.TXT is still
// the second printer port. The number must be in range and nothing else may follow it: LPT5 and
// COM1X are ordinary names.
TEST(Ports, NamesThatArePorts) {
  const struct {
    const char* name;
    std::optional<Port> port;
  } cases[] = {
      {"LPT1", Port{PortKind::lpt, 1}},   {"lpt4  ", Port{PortKind::lpt, 4}}, {"COM2", Port{PortKind::com, 2}},
      {"PRN", Port{PortKind::prn, 0}},    {"prn:", Port{PortKind::prn, 0}},   {"LPT2.TXT", Port{PortKind::lpt, 2}},
      {"LPT5", std::nullopt},             {"LPT", std::nullopt},              {"COM1X", std::nullopt},
      {"report.txt", std::nullopt},       {"", std::nullopt},                 {"PRNT", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.name), c.port) << c.name;
}

TEST(Ports, DefaultsAndEnvironmentMappings) {
  std::map<std::string, std::string> env{{"VTL_LPT2", "office"},
                                         {"VTL_COM1", "/dev/ttyUSB0"},
                                         {"VTL_LPT3", "file:/tmp/out.prn"},
                                         {"VTL_COM3", ""}};
  // The lookup is passed in as a function, so the cases run against this map and the process's
  // real environment is neither read nor changed.
  const Environment e = [&](std::string_view n) -> std::optional<std::string> {
    auto it = env.find(std::string(n));
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
  const struct {
    Port port;
    Target target;
  } cases[] = {
      {{PortKind::prn, 0}, {TargetKind::print_queue, ""}},
      {{PortKind::lpt, 1}, {TargetKind::print_queue, ""}},
      {{PortKind::lpt, 2}, {TargetKind::print_queue, "office"}},
      {{PortKind::lpt, 3}, {TargetKind::file, "/tmp/out.prn"}},
      {{PortKind::lpt, 4}, {TargetKind::print_queue, "LPT4"}},
      {{PortKind::com, 1}, {TargetKind::device, "/dev/ttyUSB0"}},
      {{PortKind::com, 3}, {TargetKind::device, "/dev/ttyS2"}},
  };
  // A "file:" prefix selects a file and is cut from the path. Without a setting, serial devices
  // count from 0 while ports count from 1, as in COM3 giving /dev/ttyS2.
  for (const auto& c : cases) EXPECT_EQ(port_target(c.port, e), c.target) << c.port.name();
}

TEST(Outputs, FileIsEmptiedNewFileIsExclusiveAndReadyTestsNeverCreate) {
  const std::string dir = ::testing::TempDir() + "/vtl_outputs";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/out.txt";
  std::string error;
  // The second text is the shorter one on purpose: if opening did not empty the file, the tail of
  // the first text would remain after "short".
  for (const char* text : {"a long first text", "short"}) {
    auto out = open_file(path, error);
    ASSERT_TRUE(out) << error;
    ASSERT_TRUE(out->write(text));
    ASSERT_TRUE(out->close());
  }
  std::ifstream in(path);
  std::string back((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(back, "short");

  bool exists = false;
  // The flag tells a name that is already taken from other reasons for failing.
  EXPECT_FALSE(create_new_file(path, exists, error));
  EXPECT_TRUE(exists);
  // The link points at a name that does not exist, so a creation that followed it would make the
  // target file.
  std::filesystem::create_symlink(dir + "/target", dir + "/link");
  EXPECT_FALSE(create_new_file(dir + "/link", exists, error));
  EXPECT_TRUE(exists);
  EXPECT_FALSE(std::filesystem::exists(dir + "/target")) << "a symbolic link is never followed";

  EXPECT_TRUE(target_ready({TargetKind::file, dir + "/new.prn"}));
  EXPECT_FALSE(std::filesystem::exists(dir + "/new.prn"));
  EXPECT_FALSE(target_ready({TargetKind::file, "/no/such/dir/x.prn"}));
  EXPECT_FALSE(target_ready({TargetKind::device, "/no/such/device"}));
  EXPECT_TRUE(target_ready({TargetKind::device, "/dev/null"}));
  std::filesystem::remove_all(dir);
}

// A report file name that is one of the data files the program holds (typed
// as it is, or through another path to it) must not empty that file: it is
// refused as DOS refuses to open a file another open denies writing to.
TEST(Outputs, FileHeldAgainstWritersIsNeverEmptied) {
  const std::string dir = ::testing::TempDir() + "/vtl_outputs_held";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/MEDHISTO.DAT";
  // The temporary stream is closed at the end of this statement, so the bytes are on file before
  // the file is opened and held.
  std::ofstream(path) << "the history";
  std::unique_ptr<File> held;
  ASSERT_EQ(file_system().open(path, mode::kReadWrite | mode::kDenyWrite, held), dos::kOk);
  std::string error;
  // The second spelling names the same file through an extra "." folder, so comparing path texts
  // would not catch it.
  for (const std::string& name : {path, dir + "/./MEDHISTO.DAT"}) {
    EXPECT_FALSE(open_file(name, error)) << name;
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
  }
  EXPECT_EQ(std::filesystem::file_size(path), 11u) << "the held file keeps its bytes";
  // Destroying the handle ends the denial, and the same path can then be opened for output.
  held.reset();
  EXPECT_TRUE(open_file(path, error)) << "free again: " << error;
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vtl::rt::device
