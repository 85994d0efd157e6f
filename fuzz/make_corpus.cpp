// Writes the seed corpora of the store's and the recovery's fuzz targets:
// valid files of each declaration made by the store itself in an in-memory
// file system, packed in the fuzz input form (each seed is then read back
// with the same walks the fuzz target runs, and the program fails unless
// every seed opens, reads all its records and passes the verify walk); and
// the transaction file and logs that stops inside transactions leave; and
// backups of a sound data set.
//
//   vtl_make_corpus fuzz/corpus fuzz/corpus-recovery fuzz/corpus-restore
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "app/dbtool/archive_io.h"
#include "app/dbtool/byte_stream.h"
#include "app/dbtool/manifest.h"
#include "app/dbtool/sha256.h"
#include "core/dictionary.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/seed_files.h"
#include "fuzz/walks.h"
#include "runtime/fs/mem_file_system.h"
#include "runtime/fs/path_names.h"
#include "store/driver.h"

namespace {

using namespace vtl;

[[noreturn]] void fail(const std::string& what) {
  std::cerr << "make_corpus: " << what << '\n';
  std::exit(1);
}

void check(store::ErrorCode e, const std::string& what) {
  if (e != store::err::kNone) fail(what + ": error " + std::to_string(e) + " " + store::message_text(e));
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
  if (seed.selector % 3 == 0) fuzz::add_categories(f, seed.records);
  if (seed.selector % 3 == 1) fuzz::add_history(f, seed.records);
  if (seed.selector % 3 == 2) fuzz::add_people(f, seed.records);
  if (seed.deletes) fuzz::delete_some(f);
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


// The recovery target's seeds: what a stop inside a transaction over one,
// two or three files leaves (a stop after COMMIT leaves nothing).
void write_recovery_seeds(const std::string& out_dir) {
  struct Stop {
    const char* name;
    std::vector<std::size_t> files;
  };
  const Stop stops[] = {
      {"stop-history", {1}},
      {"stop-history-category", {1, 0}},
      {"stop-all", {0, 1, 2}},
      {"stop-person", {2}},
  };
  const auto all = app::all_files();
  for (const Stop& stop : stops) {
    const std::vector<fuzz::FuzzFile> left = fuzz::left_by_a_stop(stop.files);
    std::uint8_t selector = 0;
    for (const fuzz::FuzzFile& f : left) {
      if (f.name == fuzz::transaction_file_name()) selector |= 8;
      for (std::size_t i = 0; i < all.size(); ++i)
        if (f.name == fuzz::log_file_name(*all[i])) selector |= static_cast<std::uint8_t>(1u << i);
    }
    const std::vector<std::uint8_t> input = fuzz::join_input(selector, left);
    std::ofstream out(out_dir + "/" + stop.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    if (!out) fail("cannot write " + out_dir + "/" + stop.name);
    std::cout << stop.name << ": " << input.size() << " bytes, " << left.size() << " files\n";
  }
}

// The restore target's seeds: backups of the sound data set as the data
// tool writes them (the manifest first, then every file), and one taken as
// it was with a finding.
class MemorySink final : public dbtool::ByteSink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool finish() override { return true; }
  std::vector<std::uint8_t> bytes_;
};

void write_restore_seeds(const std::string& out_dir) {
  const std::vector<fuzz::FuzzFile> set = fuzz::sound_data_set();
  struct Backup {
    const char* name;
    std::size_t files;  // the first so many of the set
    bool as_is;
  };
  const Backup backups[] = {{"backup-all", set.size(), false}, {"backup-two", 2, false},
                            {"backup-as-is", 3, true}};
  for (const Backup& b : backups) {
    dbtool::Manifest m;
    m.created = "2027-01-04T05:00:00Z";
    for (std::size_t i = 0; i < b.files; ++i) {
      dbtool::Sha256 sum;
      sum.update(set[i].bytes);
      m.files.push_back({std::string(rt::base_name(set[i].name)), set[i].bytes.size(), sum.hex()});
    }
    if (b.as_is) m.findings.push_back(m.files[0].name + ": the key files may be behind the data file");
    MemorySink sink;
    {
      dbtool::ArchiveWriter writer(sink);
      const std::string text = dbtool::manifest_text(m);
      bool ok = writer.begin_file(dbtool::kManifestName, text.size(), 0) &&
                writer.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      for (std::size_t i = 0; ok && i < b.files; ++i)
        ok = writer.begin_file(m.files[i].name, set[i].bytes.size(), 0) && writer.write(set[i].bytes);
      if (!ok || !writer.close()) fail(std::string(b.name) + ": " + writer.error());
    }
    std::ofstream out(out_dir + "/" + b.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(sink.bytes_.data()), static_cast<std::streamsize>(sink.bytes_.size()));
    if (!out) fail("cannot write " + out_dir + "/" + b.name);
    std::cout << b.name << ": " << sink.bytes_.size() << " bytes, " << b.files << " files\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: vtl_make_corpus STORE_SEEDS_DIR RECOVERY_SEEDS_DIR RESTORE_SEEDS_DIR\n";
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
  write_recovery_seeds(argv[2]);
  write_restore_seeds(argv[3]);
  return 0;
}
