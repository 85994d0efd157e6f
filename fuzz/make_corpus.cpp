// Writes the seed corpus of the fuzz target: valid files of each
// declaration made by the store itself in an in-memory file system, packed
// in the fuzz input form. Each seed is then read back with the same walks
// the fuzz target runs, and the program fails unless every seed opens, reads
// all its records and passes the verify walk.
//
//   vtl_make_corpus OUTPUT_DIR
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "core/dictionary.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/walks.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/types/decimal.h"
#include "store/driver.h"
#include "store/fields.h"

namespace {

using namespace vtl;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "make_corpus: " << what << '\n';
  std::exit(1);
}

void check(store::ErrorCode e, const std::string& what) {
  if (e != store::err::kNone) fail(what + ": error " + std::to_string(e) + " " + store::message_text(e));
}

std::string numbered(const char* fmt, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, i);
  return buf;
}

void add_categories(store::FileDeclaration& f, int count) {
  for (int i = 0; i < count; ++i) {
    store::clear_record(f);
    // Mixed letter case so that the NOCASE encoding matters.
    store::field(f, app::names::kMcfMedcat).set_string(numbered(i % 2 ? "category %03d" : "CATEGORY %03d", i));
    check(store::add(f), "add category");
  }
}

void add_history(store::FileDeclaration& f, int count) {
  for (int i = 0; i < count; ++i) {
    store::clear_record(f);
    store::field(f, app::names::kMhfPersonid).set_string(numbered("%05d", 1 + i % 7));
    store::field(f, app::names::kMhfMedcategory).set_string(i % 3 ? "Dental" : "vision");
    // Day 0 (no date) and a negative day number sort first.
    store::field(f, app::names::kMhfDate).set_long(i == 0 ? 0 : i == 1 ? -5 : 70000 + (i * 37) % 400);
    store::field(f, app::names::kMhfWhat).set_string(numbered("visit %d", i));
    store::field(f, app::names::kMhfCost).set_decimal(rt::Decimal::from_units(125 * i - 300, 2));
    store::field(f, app::names::kMhfNotes).set_string(i % 4 ? "" : "follow-up in two weeks");
    check(store::add(f), "add history");
  }
}

void add_people(store::FileDeclaration& f, int count) {
  for (int i = 0; i < count; ++i) {
    store::clear_record(f);
    store::field(f, app::names::kMpfLastname).set_string(i % 2 ? "Smith" : "JONES");
    store::field(f, app::names::kMpfFirstname).set_string(numbered("Kid%d", i));
    store::field(f, app::names::kMpfPersonid).set_string(numbered("%05d", i + 1));
    store::field(f, app::names::kMpfPerssn).set_string("123-45-6789");
    store::field(f, app::names::kMpfDob).set_long(60000 + i * 400);
    std::string& memo = f.memo()->buffer;
    memo.assign(f.memo()->length, ' ');
    // No text, one block, two blocks and a full memo, in turn.
    const std::size_t lengths[] = {0, 40, 300, f.memo()->length};
    const std::size_t n = lengths[i % 4];
    for (std::size_t c = 0; c < n; ++c) memo[c] = static_cast<char>('a' + (c + i) % 26);
    check(store::add(f), "add person");
  }
}

// Deletes every third record, so that the deleted chain (and for people
// the memo free list) is not empty.
void delete_some(store::FileDeclaration& f) {
  const std::uint32_t slots = store::records(f);
  for (store::RecordNumber r = 1; r <= slots; r += 3) {
    check(store::get(f, r), "get");
    check(store::erase(f), "delete");
  }
}

struct Seed {
  const char* name;
  std::uint8_t selector;  // modulo 3: 0 MEDCATEGORY, 1 MEDHISTORY, 2 MEDPERSON
  int records;
  bool deletes;
};

void write_seed(const Seed& seed, const std::string& out_dir) {
  rt::MemFileSystem fs;
  rt::ScopedFileSystem scoped(fs);
  store::FileDeclaration& f = fuzz::declaration_for(seed.selector);
  check(store::create(f), "create");
  check(store::open(f), "open");
  if (seed.selector % 3 == 0) add_categories(f, seed.records);
  if (seed.selector % 3 == 1) add_history(f, seed.records);
  if (seed.selector % 3 == 2) add_people(f, seed.records);
  if (seed.deletes) delete_some(f);
  check(store::close(f), "close");

  std::vector<fuzz::FuzzFile> files;
  for (const std::string& name : fuzz::file_names(f)) {
    auto bytes = fs.contents(name);
    if (!bytes) fail(std::string(seed.name) + ": no file " + name);
    files.push_back({name, *bytes});
  }

  // The seed must be valid: it opens, every record is read, nothing is wrong.
  const fuzz::WalkCounts counts = fuzz::exercise_operations(f, files);
  const std::size_t problems = fuzz::verify_walk(f, fs);
  const std::size_t live = static_cast<std::size_t>(seed.records) -
                           (seed.deletes ? (static_cast<std::size_t>(seed.records) + 2) / 3 : 0);
  if (counts.opened != 1 || counts.record_reads != live || problems != 0 ||
      counts.key_entries != live * f.keys.size())
    fail(std::string(seed.name) + ": the seed does not read back as written");

  const std::vector<std::uint8_t> input = fuzz::join_input(seed.selector, files);
  std::ofstream out(out_dir + "/" + seed.name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  if (!out) fail("cannot write " + out_dir + "/" + seed.name);
  // Changes made to sound files leave them sound.
  if (seed.selector >= 0x80) {
    fuzz::exercise_writes(f, files);
    if (fuzz::verify_walk(f, fs) != 0) fail(std::string(seed.name) + ": the write walk damaged the files");
  }
  std::cout << seed.name << ": " << input.size() << " bytes, " << live << " records\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vtl_make_corpus OUTPUT_DIR\n";
    return 2;
  }
  const Seed seeds[] = {
      {"category-empty", 0, 0, false},    {"category-few", 0, 5, false},
      {"category-levels", 0, 50, false},  {"category-deleted", 0, 30, true},
      {"history-empty", 1, 0, false},     {"history-few", 1, 8, false},
      {"history-levels", 1, 45, true},    {"person-empty", 2, 0, false},
      {"person-memos", 2, 8, false},      {"person-deleted", 2, 20, true},
      // The same files once more with the write walk asked for.
      {"category-write", 0x81, 30, true}, {"history-write", 0x82, 12, true},
      {"person-write", 0x83, 10, true},
  };
  for (const Seed& s : seeds) write_seed(s, argv[1]);
  return 0;
}
