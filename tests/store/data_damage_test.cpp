// Damaged files give error codes, never a crash, a hang or a read out of
// bounds: healthy files of MEDPERSON get a few random bytes changed (or are
// cut short), then every kind of operation runs on them. Every result must
// be success or one of the store's error codes for damage; the verify walk
// must end. Run under the sanitizers, this also catches reads and writes
// outside the buffers.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "store/verify/data_verify.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

namespace n = app::names;

const std::set<ErrorCode> kAllowed = {
    err::kNone,           err::kFileNotFound,           err::kAccessDenied,
    err::kRecordNotAvailable, err::kRecordNotFound,     err::kInvalidDataFile,
    err::kFileNotOpen,    err::kInvalidKeyFile,         err::kCreatesDuplicateKey,
    err::kKeyFileMustBeRebuilt, err::kInvalidRecordDeclaration, err::kInvalidMemoFile,
    err::kMemoFileMissing,
};

TEST(DataDamage, RandomDamageGivesErrorsOnly) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> healthy;
  {
    testing::StoreEnvironment env;
    testing::create_and_open(app::medperson());
    for (int i = 0; i < 30; ++i) {
      testing::person("L" + std::to_string(i % 7), "F", "I" + std::to_string(i),
                      std::string(static_cast<std::size_t>(i * 17 % 490), 'm'));
      ASSERT_EQ(add(app::medperson()), err::kNone);
    }
    for (RecordNumber r : {3u, 4u, 17u}) {
      ASSERT_EQ(get(app::medperson(), r), err::kNone);
      ASSERT_EQ(erase(app::medperson()), err::kNone);
    }
    ASSERT_EQ(close(app::medperson()), err::kNone);
    for (const std::string& name : env.mem().file_names())
      healthy.emplace_back(name, testing::bytes_of(env.mem(), name));
  }

  std::mt19937 rng(7);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
  FileDeclaration& f = app::medperson();
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    testing::StoreEnvironment env;
    for (const auto& [name, bytes] : healthy) env.mem().add_file(name, bytes);
    auto& [victim, original] = healthy[pick(healthy.size())];
    std::vector<std::uint8_t> b = original;
    if (pick(8) == 0) {
      b.resize(pick(b.size()));
    } else {
      // Header bytes are the most telling; half the changes go there.
      for (std::size_t i = 0, count = 1 + pick(8); i < count && !b.empty(); ++i) {
        const std::size_t at = pick(2) == 0 ? pick(std::min<std::size_t>(b.size(), 100)) : pick(b.size());
        b[at] = static_cast<std::uint8_t>(pick(256));
      }
    }
    env.mem().add_file(victim, b);

    auto check = [&](ErrorCode e, const char* what) {
      EXPECT_TRUE(kAllowed.count(e)) << what << " gave " << e << " with " << victim << " damaged";
    };
    const ErrorCode opened = open(f);
    check(opened, "OPEN");
    if (opened != err::kNone) {
      check(build(f), "BUILD");
      if (open(f) != err::kNone) continue;
    }
    for (KeyDeclaration& k : f.keys) {
      check(set_key_order(f, k), "SET");
      for (int i = 0; i < 60; ++i)
        if (ErrorCode e = next(f); e != err::kNone) {
          check(e, "NEXT");
          break;
        }
      check(previous(f), "PREVIOUS");
    }
    check(set_record_order(f), "SET record order");
    for (int i = 0; i < 60; ++i)
      if (ErrorCode e = next(f); e != err::kNone) {
        check(e, "NEXT in record order");
        break;
      }
    for (RecordNumber r = 1; r <= 31; ++r) check(get(f, r), "GET");
    if (get(f, RecordNumber{2}) == err::kNone) {
      f.memo()->buffer.assign(490, 'u');
      testing::set_text(f, n::kMpfLastname, "Changed");
      check(put(f), "PUT");
    }
    if (get(f, RecordNumber{5}) == err::kNone) check(erase(f), "DELETE");
    testing::person("New", "One", "NEW1", std::string(300, 'n'));
    check(add(f), "ADD");
    verify_data_file(f);
    check(pack(f), "PACK");
    check(close(f), "CLOSE");
  }
}

}  // namespace
}  // namespace vtl::store
