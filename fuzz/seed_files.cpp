/*
 * Fills the declared files through the store itself, inside an in-memory file system, and returns
 * the resulting files by name and bytes. Both producers start from make_sound_set, which creates,
 * fills, thins out and closes each file. sound_data_set then collects the files that are not logs,
 * while left_by_a_stop goes on to open a transaction, change records and abandon it, and collects
 * only the logs. The ScopedFileSystem must be in place before the first store call, and the data
 * directory is shared store state that both set and reset.
 */
#include "fuzz/seed_files.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/dictionary.h"
#include "runtime/types/decimal.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/file_names.h"
#include "store/share/transaction.h"
#include "store/share/transaction_log.h"

namespace vtl::fuzz {

namespace {

// The seeds are made from sound files: a failure is a fault of this code.
void check(store::ErrorCode e, const std::string& what) {
  if (e == store::err::kNone) return;
  std::cerr << "seed files: " << what << ": error " << e << " " << store::message_text(e) << '\n';
  std::abort();
}

// The format must take exactly one int; "%05d" with 4 gives "00004". A result over 63 characters
// would be cut.
std::string numbered(const char* fmt, int i) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, i);
  return buf;
}

std::string data_path(const store::FileDeclaration& decl) {
  return store::join_directory(kSetFolder, store::derive_data_file_name(decl.label_text()).path);
}

// Makes the sound set in `fs` and leaves the store's data directory on it.
void make_sound_set(rt::MemFileSystem& fs) {
  fs.make_directory(kSetFolder);
  store::set_data_directory(kSetFolder);
  // Matched by position to app::all_files(), as are the branches below: 12 categories, 20 history
  // records, 9 people. Another declared file needs its own count and branch.
  const int counts[] = {12, 20, 9};
  const auto files = app::all_files();
  for (std::size_t i = 0; i < files.size(); ++i) {
    store::FileDeclaration& f = *files[i];
    check(store::create(f), "create");
    check(store::open(f), "open");
    if (i == 0) add_categories(f, counts[i]);
    if (i == 1) add_history(f, counts[i]);
    if (i == 2) add_people(f, counts[i]);
    delete_some(f);
    check(store::close(f), "close");
  }
}

// With `logs` set, picks the names ending in .LOG or .TR$, otherwise all the others. The suffix
// test is case-sensitive.
std::vector<FuzzFile> files_of(const rt::MemFileSystem& fs, bool logs) {
  std::vector<FuzzFile> out;
  for (const std::string& name : fs.file_names()) {
    const bool log = name.ends_with(".LOG") || name.ends_with(".TR$");
    if (log == logs) out.push_back({name, *fs.contents(name)});
  }
  return out;
}

}  // namespace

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
    // Numbers run from 00001 to 00007 and then repeat (i = 7 gives 00001 again), so several
    // records share one person.
    store::field(f, app::names::kMhfPersonid).set_string(numbered("%05d", 1 + i % 7));
    store::field(f, app::names::kMhfMedcategory).set_string(i % 3 ? "Dental" : "vision");
    // Day 0 (no date) and a negative day number sort first.
    store::field(f, app::names::kMhfDate).set_long(i == 0 ? 0 : i == 1 ? -5 : 70000 + (i * 37) % 400);
    store::field(f, app::names::kMhfWhat).set_string(numbered("visit %d", i));
    // Units are hundredths: i = 0 gives -3.00, i = 2 gives -0.50 and i = 3 the first positive
    // cost, 0.75.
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
    // Blanks fill the whole buffer first, so a short text is padded and nothing of the previous
    // person's memo stays behind it.
    memo.assign(f.memo()->length, ' ');
    // No text, one block, two blocks and a full memo, in turn.
    const std::size_t lengths[] = {0, 40, 300, f.memo()->length};
    const std::size_t n = lengths[i % 4];
    for (std::size_t c = 0; c < n; ++c) memo[c] = static_cast<char>('a' + (c + i) % 26);
    check(store::add(f), "add person");
  }
}

void delete_some(store::FileDeclaration& f) {
  // The count is taken once, before the deletions. With 9 slots, records 1, 4 and 7 go; 2 and 3
  // stay, and left_by_a_stop depends on that.
  const std::uint32_t slots = store::records(f);
  for (store::RecordNumber r = 1; r <= slots; r += 3) {
    check(store::get(f, r), "get");
    check(store::erase(f), "delete");
  }
}

std::vector<FuzzFile> sound_data_set() {
  rt::MemFileSystem fs;
  rt::ScopedFileSystem scoped(fs);
  make_sound_set(fs);
  store::set_data_directory("");
  return files_of(fs, false);
}

// The name is derived from the path of the first declared file, whichever files take part in the
// transaction.
std::string transaction_file_name() {
  return store::txlog::transaction_path_for(data_path(*app::all_files()[0]));
}

std::string log_file_name(const store::FileDeclaration& decl) {
  return store::txlog::log_path_for(data_path(decl));
}

std::vector<FuzzFile> left_by_a_stop(const std::vector<std::size_t>& which) {
  rt::MemFileSystem fs;
  rt::ScopedFileSystem scoped(fs);
  make_sound_set(fs);
  const auto all = app::all_files();
  std::vector<store::FileDeclaration*> files;
  for (std::size_t i : which) {
    files.push_back(all[i]);
    check(store::open(*all[i]), "open");
  }
  // Every file listed must already be open here, which the loop above sees to.
  check(store::logout(2, files), "logout");
  for (store::FileDeclaration* f : files) {
    // Records 2 and 3 survive delete_some, so these reads succeed; a missing record would abort in
    // check.
    check(store::get(*f, store::RecordNumber{2}), "get");
    check(store::put(*f), "put");
    check(store::get(*f, store::RecordNumber{3}), "get");
    check(store::erase(*f), "delete");
    check(store::add(*f), "add");
  }
  // The stop: the memory forgets, the disk keeps.
  store::txlog::abandon();
  // Nothing commits before this close, and its result is ignored: only what already lies on the
  // disk is wanted.
  for (store::FileDeclaration* f : files)
    if (store::is_open(*f)) store::close(*f);
  store::set_data_directory("");
  std::vector<FuzzFile> out;
  // files_of follows the file system's order, so the result is rearranged: transaction file first,
  // then the logs in declaration order. A name without a file is skipped.
  std::vector<std::string> order{transaction_file_name()};
  for (const store::FileDeclaration* f : all) order.push_back(log_file_name(*f));
  const std::vector<FuzzFile> left = files_of(fs, true);
  for (const std::string& name : order)
    for (const FuzzFile& f : left)
      if (f.name == name) out.push_back(f);
  return out;
}

}  // namespace vtl::fuzz
