/*
 * Builds key files in bulk from a scan of records and checks them against worked-out values or
 * against a second build made another way. The records sit in a vector of image and number pairs;
 * scan_of turns it into the scan that build_key (one key) and build_keys (several) read. A key
 * file has to be created before its entries are loaded, either ahead of the build or in the
 * prepare callback. Afterwards the tests look at the entries, the counts in BuildResult, the text
 * of the duplicate report and the findings of verify_key_file. Several builds may write to one
 * DuplicateReport in turn.
 */
#include "store/keys/key_build.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>

#include "runtime/fs/fault_file_system.h"
#include "runtime/fs/host_file_system.h"
#include "core/dictionary.h"
#include "store/verify/key_verify.h"
#include "tests/store/key_support.h"

namespace vtl::store {
namespace {

using testing::kOpenMode;
using testing::text_record;

using Record = std::pair<std::vector<std::uint8_t>, RecordNumber>;

// The scan holds the vector by reference, so the vector must outlive it. Each call replays the
// records from the start, which lets one vector feed several builds, and the first error from
// visit ends the scan and is handed back.
RecordScan scan_of(const std::vector<Record>& records) {
  return [&records](const RecordVisitor& visit) -> ErrorCode {
    for (const auto& [image, number] : records)
      if (ErrorCode e = visit(image, number)) return e;
    return err::kNone;
  };
}

// The fields start at bytes 0, 30 and 51 of a 224-byte image, and what is not written stays blank.
// Nothing is cut to length: a last name over 30 bytes would run into the first name's place and be
// partly overwritten by it.
std::vector<std::uint8_t> person(std::string_view last, std::string_view first, std::string_view id) {
  std::vector<std::uint8_t> r(224, ' ');
  std::memcpy(r.data(), last.data(), last.size());
  std::memcpy(r.data() + 30, first.data(), first.size());
  std::memcpy(r.data() + 51, id.data(), id.size());
  return r;
}

std::string report_text(rt::MemFileSystem& fs, std::string_view path) {
  auto b = fs.contents(path);
  return b ? std::string(b->begin(), b->end()) : std::string("<none>");
}

// EXPECT is used because ASSERT cannot return from a function that gives back a value. The key
// file has only its shape at this point; the caller must still call create.
KeyFile person_key(std::string_view name) {
  KeyShape s;
  EXPECT_EQ(KeyShape::from_declaration(app::medperson(), app::key(name), s), err::kNone);
  return KeyFile(std::move(s));
}

// Names compare without regard to case, so records 2, 5 and 9 are one value: 2 stays, 5 and 9 are
// dropped, and 4 of 6 entries remain. By number, 00001 is held by 3 and 10 and 00007 by 2, 5 and
// 9, so 3 entries remain and 3 are dropped.
TEST(KeyBuild, UniqueKeysKeepLowestRecordAndReportTheRest) {
  rt::MemFileSystem fs;
  KeyFile names = person_key(app::names::kMpfNameorder);
  KeyFile numbers = person_key(app::names::kMpfNumberorder);
  ASSERT_EQ(names.create(fs, "/D/MEDPERSO.K01", kOpenMode), err::kNone);
  ASSERT_EQ(numbers.create(fs, "/D/MEDPERSO.K02", kOpenMode), err::kNone);
  const std::vector<Record> records = {
      {person("Smith", "John", "00007"), 2},  {person("Adams", "Ann", "00001"), 3},
      {person("SMITH", "JOHN", "00007"), 5},  {person("smith", "john", "00007"), 9},
      {person("Brown", "Bob", "00001"), 10},  {person("Clark", "Cy", "00003"), 11},
  };
  // One report takes both builds. The second adds its section after the first, under its own key
  // file's path, and the report's own name comes from the first key's path with the extension BLD.
  DuplicateReport report(fs, report_path_for(names.path()));
  BuildResult by_name, by_number;
  ASSERT_EQ(build_key(names, scan_of(records), fs, report, &by_name), err::kNone);
  ASSERT_EQ(build_key(numbers, scan_of(records), fs, report, &by_number), err::kNone);

  EXPECT_EQ(by_name.entries, 4u);
  EXPECT_EQ(by_name.dropped, 2u);
  EXPECT_EQ(by_number.entries, 3u);
  EXPECT_EQ(by_number.dropped, 3u);
  const std::vector<std::pair<std::string, RecordNumber>> want_names = {
      {"ADAMS                         ANN                 00001", 3},
      {"BROWN                         BOB                 00001", 10},
      {"CLARK                         CY                  00003", 11},
      {"SMITH                         JOHN                00007", 2}};
  EXPECT_EQ(testing::all_entries(names), want_names);
  EXPECT_TRUE(verify_key_file(names).empty());
  EXPECT_TRUE(verify_key_file(numbers).empty());

  EXPECT_EQ(report.path(), "/D/MEDPERSO.BLD");
  // A group lists every holder of the value, the kept record included: 2 is listed although it is
  // in the key. Groups follow the order of the values, not of the records, so 00001 (3, 10) comes
  // before 00007 (2, 5, 9). Record 11 is alone with 00003 and is not listed.
  EXPECT_EQ(report_text(fs, "/D/MEDPERSO.BLD"),
            "The Following record numbers are duplicates for:\r\n"
            "/D/MEDPERSO.K01\r\n"
            "\r\n"
            "RECORD NUMBER: 2\r\n"
            "RECORD NUMBER: 5\r\n"
            "RECORD NUMBER: 9\r\n"
            "\r\n"
            "The Following record numbers are duplicates for:\r\n"
            "/D/MEDPERSO.K02\r\n"
            "\r\n"
            "RECORD NUMBER: 3\r\n"
            "RECORD NUMBER: 10\r\n"
            "\r\n"
            "RECORD NUMBER: 2\r\n"
            "RECORD NUMBER: 5\r\n"
            "RECORD NUMBER: 9\r\n");
}

TEST(KeyBuild, NoReportWithoutDuplicatesAndDupKeysKeepAll) {
  rt::MemFileSystem fs;
  KeyShape s;
  ASSERT_EQ(KeyShape::from_declaration(app::medhistory(), app::key(app::names::kMhfPersidorder), s), err::kNone);
  KeyFile k(std::move(s));
  ASSERT_EQ(k.create(fs, "/MEDHISTO.K01", kOpenMode), err::kNone);
  std::vector<Record> records;
  // The person depends on r % 2 and the day on r % 3, so the 100 records fall on only 6 pairs of
  // person and day, 16 or 17 records each. That leaves plenty of equal values for the order check
  // at the end.
  for (RecordNumber r = 1; r <= 100; ++r) {
    std::vector<std::uint8_t> img(312, ' ');
    std::memcpy(img.data(), r % 2 ? "00001" : "00002", 5);
    const std::int32_t day = 70496 - static_cast<std::int32_t>(r % 3);
    std::memcpy(img.data() + 23, &day, 4);
    records.push_back({img, r});
  }
  DuplicateReport report(fs, "/MEDHISTO.BLD");
  BuildResult res;
  ASSERT_EQ(build_key(k, scan_of(records), fs, report, &res), err::kNone);
  EXPECT_EQ(res.entries, 100u);
  // Making a DuplicateReport creates no file. The file comes only with the first duplicate to
  // report, and a key that keeps duplicates has none.
  EXPECT_FALSE(report.created());
  EXPECT_FALSE(fs.exists("/MEDHISTO.BLD"));
  EXPECT_TRUE(verify_key_file(k).empty());
  // Same person and date: lower record number first.
  const auto all = testing::all_entries(k);
  ASSERT_EQ(all.size(), 100u);
  // Only neighbours need comparing: equal values stand next to each other once verify_key_file has
  // found the order right.
  for (std::size_t i = 1; i < all.size(); ++i)
    if (all[i].first == all[i - 1].first) {
      EXPECT_LT(all[i - 1].second, all[i].second);
    }
}

// 22 * 22 + 5 = 489 records are more than the 484 that two levels of full pages could hold, so a
// third level is needed however tightly the pages are filled.
TEST(KeyBuild, LeavesFilledLeftToRightWithRoomUnderNewLevels) {
  rt::FaultFileSystem fs;
  KeyShape s;
  ASSERT_EQ(KeyShape::from_declaration(app::medcategory(), app::medcategory().keys[0], s), err::kNone);
  ASSERT_EQ(s.capacity(), 22u);
  KeyFile k(std::move(s));
  ASSERT_EQ(k.create(fs, "/C.K01", kOpenMode), err::kNone);
  std::vector<Record> records;
  for (RecordNumber r = 1; r <= 22 * 22 + 5; ++r) {
    char b[19];
    // Record 1 gets C04999 and record 489 gets C04511. The scan therefore delivers the values from
    // highest to lowest, and the header must name record 489 as the first and record 1 as the
    // last.
    std::snprintf(b, sizeof b, "C%05u", 5000 - r);  // reverse order of records
    records.push_back({text_record(b, 18), r});
  }
  DuplicateReport report(fs, "/C.BLD");
  ASSERT_EQ(build_key(k, scan_of(records), fs, report), err::kNone);
  // Each page but the last of its level holds 20 of its 22 entries: 25
  // leaves (24 of 20, one of 9), 2 interior pages over them, a root.
  const KeyHeader& h = k.header();
  // 489 entries at 20 a leaf make 24 leaves of 20 and one of 9. The page total of 28 together with
  // an empty free list shows that the build took no page it did not use.
  EXPECT_EQ(h.entries, records.size());
  EXPECT_EQ(h.levels, 3);
  EXPECT_EQ(h.first_record, records.back().second);
  EXPECT_EQ(h.last_record, 1u);
  EXPECT_EQ(h.free_head, 0u);
  EXPECT_EQ(h.highest, 25u + 2u + 1u);
  EXPECT_TRUE(verify_key_file(k).empty());
  // Follows the next links from the leftmost page of a level and returns the entry count of each
  // page and the number of the last one. The pages come from the stored file, not through the
  // KeyFile. The limit of 100 ends the walk should the links form a ring.
  auto level_counts = [&](PageNumber first) {
    std::vector<int> counts;
    PageNumber last = 0;
    for (PageNumber pn = first; pn != 0 && counts.size() < 100;) {
      const KeyPage p = testing::read_raw_page(fs.mem(), "/C.K01", pn);
      counts.push_back(p.count());
      last = pn;
      pn = p.next();
    }
    return std::pair(counts, last);
  };
  KeyCursor c;
  bool found = false;
  ASSERT_EQ(k.first(c, found), err::kNone);
  // The cursor on the first entry gives the leftmost leaf, from which the whole chain can be
  // walked. Its end has to be the leaf that the header names as last.
  const auto [leaves, last_leaf] = level_counts(c.page);
  EXPECT_EQ(k.header().last_leaf, last_leaf);
  ASSERT_EQ(leaves.size(), 25u);
  EXPECT_TRUE(std::all_of(leaves.begin(), leaves.end() - 1, [](int n) { return n == 20; }));
  EXPECT_EQ(leaves.back(), 9);
  // The root's first entry leads to the leftmost interior page. The two interior pages hold 20 and
  // 5 entries, one for each of the 25 leaves.
  const KeyPage root = testing::read_raw_page(fs.mem(), "/C.K01", h.root);
  ASSERT_EQ(root.count(), 2);
  const auto [interior, unused] = level_counts(root.number(0, k.shape().entry_size()));
  EXPECT_EQ(interior, (std::vector<int>{20, 5}));

  // An insert among the built entries lands in a leaf with room: it writes
  // that leaf, the header and at most the parent's separator, instead of
  // splitting a full leaf and its full parent.
  fs.reset_counts();
  // C04700X sorts just after C04700 and inside the built range. Its leaf goes from 20 to 21
  // entries, within the capacity of 22, so no page is added and highest stays at 28.
  ASSERT_EQ(k.insert(k.build_entry(text_record("C04700X", 18), 9000)), err::kNone);
  EXPECT_LE(fs.count(rt::FsOp::kWrite), 3u);
  EXPECT_EQ(k.header().highest, 28u);

  // The built tree takes changes like any other.
  for (int i = 0; i < 50; ++i) {
    // The values run from C04600X to C04943X in steps of 7, so two or three fall among the 20
    // entries of a leaf. Three are more than its two free places, so the inserts also go beyond
    // the room the build left.
    char b[19];
    std::snprintf(b, sizeof b, "C%05dX", 4600 + i * 7);
    ASSERT_EQ(k.insert(k.build_entry(text_record(b, 18), 9001 + i)), err::kNone);
  }
  EXPECT_TRUE(verify_key_file(k).empty());
}

TEST(KeyBuild, SpilledRunsGiveTheSameFileAsOneRun) {
  rt::MemFileSystem fs;
  const KeyShape shape = testing::string_shape(10, keyattr::kNoCase);
  std::mt19937 rng(42);
  std::vector<Record> records;
  for (RecordNumber r = 1; r <= 3000; ++r) {
    char b[11];
    // 3000 records draw from 2500 possible values, so at least 500 must be dropped whatever the
    // generator gives. The fixed seed repeats the same records on each run.
    std::snprintf(b, sizeof b, "k%06u", static_cast<unsigned>(rng() % 2500));
    records.push_back({text_record(b, 10), r});
  }
  // Each call works on a new key file and a report of its own over the same records, so run_bytes
  // is the only setting that differs between the two builds.
  auto build = [&](const char* path, std::size_t run_bytes, BuildResult& res) {
    KeyFile k(shape);
    EXPECT_EQ(k.create(fs, path, kOpenMode), err::kNone);
    DuplicateReport report(fs, report_path_for(path));
    BuildOptions opt;
    opt.run_bytes = run_bytes;
    opt.merge_bytes = 700;
    EXPECT_EQ(build_key(k, scan_of(records), fs, report, &res, opt), err::kNone);
    EXPECT_TRUE(verify_key_file(k).empty());
    return testing::all_entries(k);
  };
  BuildResult one, many;
  const auto a = build("/A.K01", std::size_t{16} << 20, one);
  // 14 * 97 is 1358 bytes. Counting 14 bytes an entry, 10 of value and 4 of record number, a run
  // holds 97 entries and the 3000 records make about 31 runs, well over the 20 asked for below.
  const auto b = build("/B.K01", 14 * 97, many);
  EXPECT_EQ(one.runs, 1u);
  EXPECT_GT(many.runs, 20u);
  EXPECT_EQ(a, b);
  // Comparing the whole files covers more than the entries: page layout, links and header must not
  // depend on how many runs the sort needed.
  EXPECT_EQ(*fs.contents("/A.K01"), *fs.contents("/B.K01"));
  std::string report_b = report_text(fs, "/B.BLD");
  // The report names the key file it belongs to, so that path is the one permitted difference. One
  // replacement is enough, as a single build writes a single section.
  report_b.replace(report_b.find("/B.K01"), 6, "/A.K01");
  EXPECT_EQ(report_text(fs, "/A.BLD"), report_b);
  EXPECT_FALSE(fs.exists(work_path_for("/B.K01")));  // the work file is gone
  // Every record ends up either in the key or among the dropped; none may go missing between runs.
  EXPECT_EQ(one.dropped + one.entries, records.size());
  EXPECT_GT(one.dropped, 0u);
}

TEST(KeyBuild, OptKeyLeavesOutEmptyRecordsAndEmptyDataGivesEmptyFile) {
  rt::MemFileSystem fs;
  KeyFile k(testing::string_shape(6, keyattr::kOpt));
  ASSERT_EQ(k.create(fs, "/O.K01", kOpenMode), err::kNone);
  // The key holds 30 entries before the build. The single entry counted afterwards shows that a
  // build replaces the contents and does not add to them.
  for (int i = 1; i <= 30; ++i) ASSERT_EQ(k.insert(k.build_entry(text_record("OLD" + std::to_string(i), 6), i)), err::kNone);
  const std::vector<Record> records = {{text_record("", 6), 1}, {text_record("B", 6), 2}, {text_record("", 6), 3}};
  DuplicateReport report(fs, "/O.BLD");
  BuildResult res;
  ASSERT_EQ(build_key(k, scan_of(records), fs, report, &res), err::kNone);
  EXPECT_EQ(res.entries, 1u);
  EXPECT_EQ(fs.contents("/O.K01")->size(), 1024u);  // the old pages are gone
  EXPECT_TRUE(verify_key_file(k).empty());

  // A scan without records is no error. It leaves a file of the same 1024 bytes as the one-entry
  // key, with page 1 as the root and no entries, and the key file can still be verified.
  const std::vector<Record> none;
  ASSERT_EQ(build_key(k, scan_of(none), fs, report, &res), err::kNone);
  EXPECT_EQ(res.entries, 0u);
  auto bytes = *fs.contents("/O.K01");
  ASSERT_EQ(bytes.size(), 1024u);
  EXPECT_EQ(KeyHeader::decode(bytes).root, 1u);
  EXPECT_EQ(KeyHeader::decode(bytes).entries, 0u);
  EXPECT_TRUE(verify_key_file(k).empty());
}

TEST(KeyBuild, ScanFailureIsReturned) {
  rt::MemFileSystem fs;
  KeyFile k(testing::string_shape(6, 0));
  ASSERT_EQ(k.create(fs, "/F.K01", kOpenMode), err::kNone);
  DuplicateReport report(fs, "/F.BLD");
  // One record is handed over before the error, so the build already has an entry gathered when
  // the scan fails. The scan's own error code must come back unchanged.
  const RecordScan failing = [](const RecordVisitor& visit) -> ErrorCode {
    if (ErrorCode e = visit(text_record("A", 6), 1)) return e;
    return err::kInvalidDataFile;
  };
  EXPECT_EQ(build_key(k, failing, fs, report), err::kInvalidDataFile);
  EXPECT_TRUE(verify_key_file(k).empty());
}

TEST(KeyBuild, UnwritableReportStillBuildsTheKey) {
  rt::MemFileSystem fs;
  KeyFile k(testing::string_shape(6, 0));
  ASSERT_EQ(k.create(fs, "/R.K01", kOpenMode), err::kNone);
  // An existing read-only file stands where the report would go. Records 1 and 2 share a value, so
  // the build has something to report and runs into it.
  fs.add_file("/R.BLD", std::string_view("old"));
  fs.set_read_only("/R.BLD", true);
  const std::vector<Record> records = {{text_record("A", 6), 1}, {text_record("A", 6), 2}, {text_record("B", 6), 3}};
  DuplicateReport report(fs, "/R.BLD");
  BuildResult res;
  const ErrorCode e = build_key(k, scan_of(records), fs, report, &res);
  // An error from build_key does not by itself mean that the key is unusable. Here it stands for
  // the report alone: the key is complete with the entries for records 1 and 3.
  EXPECT_NE(e, err::kNone);
  EXPECT_EQ(res.entries, 2u);
  EXPECT_EQ(k.entry_count(), 2u);
  EXPECT_TRUE(verify_key_file(k).empty());
}

// BUILD of several keys gathers them in one scan; every key file and the
// report must be those of building each key alone, whether the runs fit in
// memory or spill, and under a collating sequence (whose weights the sort
// applies itself).
TEST(KeyBuild, KeysGatheredInOneScanGiveTheFilesOfEachBuiltAlone) {
  // Lists the characters in their sorting order: "~" (0x7E) down to the blank (0x20), then 0x80 to
  // 0xFE rising. Z thus comes before A, and a blank after every other character of the first
  // group.
  std::string reversed;
  for (int c = 0x7E; c >= 0x20; --c) reversed += static_cast<char>(c);
  for (int c = 0x80; c <= 0xFE; ++c) reversed += static_cast<char>(c);
  // With 800 records on 500 numbers the number key is sure to have duplicates. The name key also
  // contains the number, so equal values are rare there, and the check that both keys dropped
  // something relies on this seed. Another seed may need other ranges.
  std::mt19937 rng(7);
  const char* lasts[] = {"Smith", "SMITH", "adams", "Brown", "brown", "Clark", "Zed", "~tilde"};
  std::vector<Record> records;
  for (RecordNumber r = 1; r <= 800; ++r) {
    char id[6];
    std::snprintf(id, sizeof id, "%05u", static_cast<unsigned>(rng() % 500));
    const std::string first = "F" + std::to_string(rng() % 40);
    records.push_back({person(lasts[rng() % 8], first, id), r * 3});
  }
  struct Case {
    const char* name;
    bool weighted;
    std::size_t run_bytes;
  };
  const Case cases[] = {{"in memory", false, std::size_t{16} << 20},
                        {"spilled", false, 3000},
                        {"weighted, in memory", true, std::size_t{16} << 20},
                        {"weighted, spilled", true, 3000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first in the loop body, so it is destroyed last: building, verifying and reading
    // back the entries all happen under the same sequence, and the next case starts without it.
    std::optional<ScopedCollation> use;
    if (c.weighted) use.emplace(Collation::from_setting(reversed));
    rt::MemFileSystem fs;
    BuildOptions opt;
    opt.run_bytes = c.run_bytes;
    opt.merge_bytes = 5000;

    KeyFile names = person_key(app::names::kMpfNameorder);
    KeyFile numbers = person_key(app::names::kMpfNumberorder);
    ASSERT_EQ(names.create(fs, "/A/MEDPERSO.K01", kOpenMode), err::kNone);
    ASSERT_EQ(numbers.create(fs, "/A/MEDPERSO.K02", kOpenMode), err::kNone);
    // The reference files go to /A and those of the joint build to /B under the same names, so the
    // reports can differ only in the folder.
    DuplicateReport alone(fs, "/A/MEDPERSO.BLD");
    BuildResult a[2];
    ASSERT_EQ(build_key(names, scan_of(records), fs, alone, &a[0], opt), err::kNone);
    ASSERT_EQ(build_key(numbers, scan_of(records), fs, alone, &a[1], opt), err::kNone);

    KeyFile names2 = person_key(app::names::kMpfNameorder);
    KeyFile numbers2 = person_key(app::names::kMpfNumberorder);
    int scans = 0;
    // Counts how often build_keys asks for the records. Both keys must be served by one pass.
    const RecordScan counted = [&](const RecordVisitor& visit) {
      ++scans;
      return scan_of(records)(visit);
    };
    std::vector<std::size_t> prepared;
    KeyFile* both[] = {&names2, &numbers2};
    const char* paths[] = {"/B/MEDPERSO.K01", "/B/MEDPERSO.K02"};
    // Here the key files are created only when build_keys calls for them, by index and in the
    // order of the keys. Nothing else creates names2 and numbers2, so leaving prepare out would
    // have the build load files that were never made.
    auto prepare = [&](std::size_t i) {
      prepared.push_back(i);
      return both[i]->create(fs, paths[i], kOpenMode);
    };
    DuplicateReport together(fs, "/B/MEDPERSO.BLD");
    BuildResult b[2];
    ASSERT_EQ(build_keys(both, counted, fs, together, prepare, b, opt), err::kNone);

    EXPECT_EQ(scans, 1);
    EXPECT_EQ(prepared, (std::vector<std::size_t>{0, 1}));
    if (c.run_bytes < 10000) {
      EXPECT_GT(b[0].runs, 5u);
      EXPECT_GT(b[1].runs, 5u);
    }
    // Nothing is left behind, and nothing was made outside the key files' folder.
    EXPECT_EQ(fs.file_names(), (std::vector<std::string>{"/A/MEDPERSO.BLD", "/A/MEDPERSO.K01", "/A/MEDPERSO.K02",
                                                         "/B/MEDPERSO.BLD", "/B/MEDPERSO.K01", "/B/MEDPERSO.K02"}));
    // Results and files are matched by index: the key at place i in the array reports in b[i] and
    // must equal the file that its own build wrote, byte for byte.
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(a[i].entries, b[i].entries) << i;
      EXPECT_EQ(a[i].dropped, b[i].dropped) << i;
      EXPECT_GT(a[i].dropped, 0u) << i;
      EXPECT_EQ(*fs.contents(std::string("/A/MEDPERSO.K0") + char('1' + i)), *fs.contents(paths[i])) << i;
      EXPECT_FALSE(fs.exists(work_path_for(paths[i]))) << i;
    }
    EXPECT_TRUE(verify_key_file(names2).empty());
    EXPECT_TRUE(verify_key_file(numbers2).empty());
    // The names run from "~TILDE" down under the reversed sequence.
    EXPECT_EQ(testing::all_entries(names2).front().first.substr(0, 6), c.weighted ? "~TILDE" : "ADAMS ");
    std::string report_b = report_text(fs, "/B/MEDPERSO.BLD");
    // Each pass turns one "/B/" into "/A/". The new text does not contain what is searched for, so
    // the loop comes to an end.
    for (std::size_t at; (at = report_b.find("/B/")) != std::string::npos;) report_b.replace(at, 3, "/A/");
    EXPECT_EQ(report_text(fs, "/A/MEDPERSO.BLD"), report_b);
  }
}

// 5,000 records of 24 bytes whose texts share long prefixes, differ only
// at or next to the 8-byte boundaries, or are all alike; record numbers
// above 2^24, out of order.
std::vector<Record> prefix_records() {
  std::mt19937 rng(11);
  constexpr std::size_t kRecordSize = 24;
  std::vector<Record> records;
  std::vector<RecordNumber> numbers(5000);
  // The numbers are distinct, as they rise by 40503 each; the highest is 4999 * 40503 + 1 =
  // 202474498, against 16777216 for 2^24. Equal values thus have one definite order, by record
  // number.
  for (std::size_t i = 0; i < numbers.size(); ++i) numbers[i] = static_cast<RecordNumber>(i * 40503 + 1);
  // Standard libraries may shuffle differently for the same seed. Tests on these records should
  // compare two results over the same vector and not expect fixed entries.
  std::shuffle(numbers.begin(), numbers.end(), rng);  // record numbers above 2^24, out of order
  for (RecordNumber number : numbers) {
    std::string text(kRecordSize, 'M');
    switch (rng() % 5) {
      case 0:  // all alike
        break;
      case 1:  // one byte either side of the boundaries at 8 and 16
        // Byte 7 is the last of the first eight and byte 8 the first of the next; 15 and 16 lie
        // the same way around the second boundary. Two such records may differ on one side of a
        // boundary only.
        text[7 + rng() % 2] = static_cast<char>('A' + rng() % 3);
        text[15 + rng() % 2] = static_cast<char>('a' + rng() % 3);
        break;
      case 2:  // only the last bytes differ
        text[kRecordSize - 1 - rng() % 3] = static_cast<char>('A' + rng() % 26);
        break;
      case 3:  // blanks and letters of both cases anywhere
        for (char& ch : text) ch = " aAzZ~"[rng() % 6];
        break;
      default:  // a short text, blanks after it
        // The text starts at 24 letters, so this only shortens it, to between 0 and 11 times M.
        // With 0 the record is all blank.
        text.resize(rng() % 12, 'Q');
        break;
    }
    records.push_back({text_record(text, kRecordSize), number});
  }
  return records;
}

// The sort settles values 8 bytes at a time: values that share long
// prefixes, differ only at or next to an 8-byte boundary, or are all the
// same (the record number decides) come out as a plain sort of the entries
// puts them, in one key and in keys sorted on threads of their own, with
// and without collation weights.
TEST(KeyBuild, ValuesWithSharedPrefixesComeOutAsAPlainSortPutsThem) {
  std::string reversed;
  for (int c = 0x7E; c >= 0x20; --c) reversed += static_cast<char>(c);
  for (int c = 0x80; c <= 0xFE; ++c) reversed += static_cast<char>(c);
  // Lengths below, at and just over one step of 8 bytes, then exactly two steps, then 21, which
  // leaves 5 bytes for the third.
  const std::uint16_t lengths[] = {1, 4, 8, 9, 16, 21};
  const std::vector<Record> records = prefix_records();
  for (bool weighted : {false, true}) {
    SCOPED_TRACE(weighted ? "weighted" : "plain");
    std::optional<ScopedCollation> use;
    if (weighted) use.emplace(Collation::from_setting(reversed));
    rt::MemFileSystem fs;
    std::vector<KeyFile> keys;
    for (std::uint16_t n : lengths) keys.emplace_back(testing::string_shape(n, keyattr::kDup | keyattr::kNoCase));
    std::vector<KeyFile*> all;
    // The pointers are taken only now that the vector has all its keys. Adding another key later
    // could move the elements and leave the pointers in all dangling.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(keys[i].create(fs, "/S.K0" + std::to_string(i + 1), kOpenMode), err::kNone);
      all.push_back(&keys[i]);
    }
    KeyFile alone(testing::string_shape(9, keyattr::kDup));
    ASSERT_EQ(alone.create(fs, "/ALONE.K01", kOpenMode), err::kNone);
    DuplicateReport report(fs, "/S.BLD");
    ASSERT_EQ(build_keys(all, scan_of(records), fs, report), err::kNone);
    ASSERT_EQ(build_key(alone, scan_of(records), fs, report), err::kNone);
    // Joins the list only after build_keys has run, so this key goes through build_key by itself
    // and still gets the same checks as the others.
    all.push_back(&alone);
    for (KeyFile* k : all) {
      SCOPED_TRACE(k->path());
      std::vector<KeyEntry> want;
      for (const auto& [image, number] : records) want.push_back(k->shape().build_entry(image, number));
      // The reference order comes from comparing whole entries with the shape's own rule, record
      // number included. std::sort does not keep equal elements in order, so the comparison itself
      // has to settle equal values.
      std::sort(want.begin(), want.end(), [&](const KeyEntry& a, const KeyEntry& b) {
        return k->shape().compare_entries(a.bytes(), b.bytes()) < 0;
      });
      std::vector<std::pair<std::string, RecordNumber>> want_text;
      for (const KeyEntry& e : want) want_text.emplace_back(testing::value_text(e.value()), e.record());
      EXPECT_EQ(testing::all_entries(*k), want_text);
      EXPECT_TRUE(verify_key_file(*k).empty());
    }
    EXPECT_FALSE(report.created());
  }
}

// Keys with DUP whose files may be written from another thread (the
// host's) are loaded on threads of their own, beside a unique key loaded
// on the caller's: every file and the report are those of each key built
// alone.
TEST(KeyBuild, KeysLoadedOnThreadsGiveTheFilesOfEachBuiltAlone) {
  namespace sfs = std::filesystem;
  // The process id in the name keeps test runs at the same time apart. The folder is cleared first
  // because an earlier process with the same id may have left files in it.
  const sfs::path dir = sfs::temp_directory_path() / ("vtl_key_build_" + std::to_string(static_cast<long>(::getpid())));
  sfs::remove_all(dir);
  sfs::create_directories(dir);
  const std::vector<Record> records = prefix_records();
  // Only the second shape, 3 bytes without DUP, can drop records, so it alone adds to the report
  // while the other three keep everything.
  const KeyShape shapes[] = {testing::string_shape(9, keyattr::kDup), testing::string_shape(3, 0),
                             testing::string_shape(16, keyattr::kDup | keyattr::kNoCase),
                             testing::string_shape(21, keyattr::kDup)};
  rt::MemFileSystem mem;
  DuplicateReport alone_report(mem, "/A.BLD");
  std::vector<std::vector<std::uint8_t>> alone;
  for (std::size_t i = 0; i < std::size(shapes); ++i) {
    KeyFile k(shapes[i]);
    const std::string path = "/A.K0" + std::to_string(i + 1);
    ASSERT_EQ(k.create(mem, path, kOpenMode), err::kNone);
    ASSERT_EQ(build_key(k, scan_of(records), mem, alone_report), err::kNone);
    alone.push_back(*mem.contents(path));
  }
  {
    // This block ends the life of the key files, the report and the file system before the files
    // are read back below with plain streams.
    rt::HostFileSystem host;
    std::vector<KeyFile> keys(std::begin(shapes), std::end(shapes));
    std::vector<KeyFile*> all;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      ASSERT_EQ(keys[i].create(host, (dir / ("H.K0" + std::to_string(i + 1))).string(), kOpenMode), err::kNone);
      all.push_back(&keys[i]);
    }
    DuplicateReport report(host, (dir / "H.BLD").string());
    BuildResult results[std::size(shapes)];
    // The key files exist already, so the prepare argument is left empty.
    ASSERT_EQ(build_keys(all, scan_of(records), host, report, {}, results), err::kNone);
    EXPECT_GT(results[1].dropped, 0u);
    for (KeyFile& k : keys) EXPECT_TRUE(verify_key_file(k).empty()) << k.path();
  }
  // A file that cannot be opened reads as empty, so a missing key file shows up as a mismatch.
  auto read = [](const sfs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  };
  for (std::size_t i = 0; i < std::size(shapes); ++i)
    EXPECT_TRUE(read(dir / ("H.K0" + std::to_string(i + 1))) == alone[i]) << i;
  std::string host_report;
  for (std::uint8_t c : read(dir / "H.BLD")) host_report += static_cast<char>(c);
  // Turns the host's paths into those of the reference, for example the folder's H.K02 into
  // /A.K02, so that the two reports can be compared as text.
  for (std::size_t at; (at = host_report.find((dir / "H.").string())) != std::string::npos;)
    host_report.replace(at, (dir / "H.").string().size(), "/A.");
  EXPECT_EQ(host_report, report_text(mem, "/A.BLD"));
  sfs::remove_all(dir);
}

// A failure while the records are read ends the build before any key file
// is touched.
TEST(KeyBuild, ScanFailureLeavesTheFollowingKeysAsTheyWere) {
  rt::MemFileSystem fs;
  KeyFile first(testing::string_shape(6, 0));
  KeyFile second(testing::string_shape(6, 0));
  ASSERT_EQ(first.create(fs, "/F.K01", kOpenMode), err::kNone);
  ASSERT_EQ(second.create(fs, "/F.K02", kOpenMode), err::kNone);
  // The second key gets an entry so that it differs from a new file; a build that emptied it would
  // be noticed.
  ASSERT_EQ(second.insert(second.build_entry(text_record("OLD", 6), 4)), err::kNone);
  // Both are copies of the file contents, not views, so later writes to the files cannot change
  // them.
  const auto before_first = *fs.contents("/F.K01");
  const auto before = *fs.contents("/F.K02");
  const RecordScan failing = [](const RecordVisitor& visit) -> ErrorCode {
    if (ErrorCode e = visit(text_record("A", 6), 1)) return e;
    return err::kInvalidDataFile;
  };
  std::vector<std::size_t> prepared;
  KeyFile* both[] = {&first, &second};
  DuplicateReport report(fs, "/F.BLD");
  // The prepare callback only notes its index. That the list stays empty shows that build_keys
  // calls it after the scan has succeeded, so code that creates or clears key files there does
  // nothing when the scan fails.
  EXPECT_EQ(build_keys(both, failing, fs, report, [&](std::size_t i) { prepared.push_back(i); return err::kNone; }),
            err::kInvalidDataFile);
  EXPECT_TRUE(prepared.empty());
  EXPECT_EQ(*fs.contents("/F.K01"), before_first);
  EXPECT_EQ(*fs.contents("/F.K02"), before);
  EXPECT_TRUE(verify_key_file(first).empty());
}

}  // namespace
}  // namespace vtl::store
