// A randomized test of the three files against an in-memory model:
// thousands of mixed ADD, PUT, DELETE, GET and SET / NEXT / PREVIOUS runs
// (with writes inside the runs), every result compared with what the model
// predicts, the contents and every key's order compared after each batch,
// the verify walk run after each batch, and the files closed and reopened
// now and then.
//
// The seed can be set with VTL_MODEL_SEED; a failure prints it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "store/verify/data_verify.h"
#include "store/keys/key_encoding.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace n = app::names;

// One file of the model: the live records with their memo text, and the
// state of the current sequence.
struct FileModel {
  FileDeclaration* f = nullptr;
  // One shape for each key of f, in the order of f->keys, so the same index selects the
  // declaration, the shape and the sequence order.
  std::vector<KeyShape> shapes;
  std::map<RecordNumber, Bytes> records;
  // Texts as they should read back, that is after stored_memo, not as they were typed. It stays
  // empty for a file without a memo.
  std::map<RecordNumber, std::string> memos;
  // The highest record number given out so far. A delete does not lower it, so the model expects
  // the next ADD to take a new number and not that of a deleted record.
  RecordNumber slots = 0;

  // Sequence: the order followed (-1 record order, else a key index), and
  // the position: the entry (key order) or record (record order) last read,
  // or the SET waiting for its first read.
  bool has_sequence = false;
  int order = -1;
  bool pending = false;
  Bytes set_entry;  // key order from a value: value with record number 0
  bool from_value = false;
  // A copy, not a reference into records: the position has to survive a PUT that changes the key
  // or a DELETE of the record it was read from.
  Bytes entry;      // key order: last entry read
  RecordNumber at = 0;
  // Set when a step finds no record. The entry and at keep the last record read, so turning round
  // at an end reads that record again instead of skipping it.
  bool past_end = false, before_start = false;

  // The record must be live: records.at throws for a number the model does not hold.
  Bytes entry_of(std::size_t k, RecordNumber r) const {
    auto e = shapes[k].build_entry(records.at(r), r);
    return Bytes(e.bytes().begin(), e.bytes().end());
  }
  // Entries compare by value, then record number; the record number is the
  // first four bytes (little-endian), the value the rest.
  static bool less(const Bytes& a, const Bytes& b) {
    const bool value_less = std::lexicographical_compare(a.begin() + 4, a.end(), b.begin() + 4, b.end());
    const bool value_more = std::lexicographical_compare(b.begin() + 4, b.end(), a.begin() + 4, a.end());
    if (value_less || value_more) return value_less;
    // The numbers are compared decoded, because their bytes are little-endian: 256 is stored as 00
    // 01 00 00 and would sort before 1, stored as 01 00 00 00, if compared byte by byte.
    return record_of(a) < record_of(b);
  }
  static RecordNumber record_of(const Bytes& e) {
    // The bytes 02 01 00 00 give 2 + 256 = 258. The top byte is widened before its shift, since a
    // byte of 0x80 or more moved up by 24 bits does not fit a signed int.
    return e[0] | (e[1] << 8) | (e[2] << 16) | (static_cast<RecordNumber>(e[3]) << 24);
  }
  // Built anew from the records on each call, so a write in the middle of a sequence shows in the
  // next prediction without any index to keep up to date.
  std::vector<Bytes> sorted(std::size_t k) const {
    std::vector<Bytes> out;
    for (const auto& [r, img] : records) out.push_back(entry_of(k, r));
    std::sort(out.begin(), out.end(), less);
    return out;
  }
  // Another live record with the same value in a key without duplicates.
  bool conflicts(const Bytes& image, RecordNumber self) const {
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      if (shapes[k].dup()) continue;
      auto mine = shapes[k].build_entry(image, self);
      for (const auto& [r, img] : records) {
        // A PUT passes its own record number, so keeping its key is no conflict. An ADD passes 0,
        // which no live record has, and is compared with every record.
        if (r == self) continue;
        auto other = shapes[k].build_entry(img, r);
        // Both values come from the same shape and have the same length, which this form of
        // std::equal relies on.
        if (std::equal(mine.value().begin(), mine.value().end(), other.value().begin())) return true;
      }
    }
    return false;
  }

  // The record the next NEXT (forward) or PREVIOUS reads, or 0.
  RecordNumber predict(bool forward) const {
    if (order < 0) {
      if (records.empty()) return 0;
      if (pending) return forward ? records.begin()->first : records.rbegin()->first;
      if (forward) {
        // With records 3, 5 and 8 and at = 5, NEXT gives 8, even if 5 has been deleted since.
        // After PREVIOUS ran off the start with at = 3, lower_bound gives 3 itself.
        auto it = before_start ? records.lower_bound(at) : records.upper_bound(at);
        return it == records.end() ? 0 : it->first;
      }
      // The mirror case: with at = 8 in 3, 5, 8, PREVIOUS gives 5, but after NEXT ran off the end
      // upper_bound steps past 8 and PREVIOUS gives 8 again.
      auto it = past_end ? records.upper_bound(at) : records.lower_bound(at);
      return it == records.begin() ? 0 : std::prev(it)->first;
    }
    const std::vector<Bytes> all = sorted(static_cast<std::size_t>(order));
    if (all.empty()) return 0;
    if (pending && !from_value) return record_of(forward ? all.front() : all.back());
    if (pending) {
      // Record number 0 sorts before all live numbers, so the search lands on the first entry with
      // the value, or on the next higher value if there is none.
      auto ge = std::lower_bound(all.begin(), all.end(), set_entry, less);
      if (forward) return ge == all.end() ? 0 : record_of(*ge);
      // Going backward, a matching value is read at its first entry, not its last. With values A,
      // C, C, a SET to C followed by PREVIOUS reads the first C; a SET to B reads A.
      if (ge != all.end() && std::equal(ge->begin() + 4, ge->end(), set_entry.begin() + 4)) return record_of(*ge);
      return ge == all.begin() ? 0 : record_of(*std::prev(ge));
    }
    if (entry.empty()) {  // the sequence never reached an entry
      // This happens when a SET to a value above all entries is followed by NEXT: past_end is set
      // while entry is still empty. PREVIOUS then reads the last entry, and another NEXT stays at
      // the end.
      if (forward) return before_start ? record_of(all.front()) : 0;
      return past_end ? record_of(all.back()) : 0;
    }
    if (forward) {
      // The search uses the entry as it was read, not the record's present key. A record whose PUT
      // moved it further ahead is therefore met a second time, as the model expects of the file.
      auto it = before_start ? std::lower_bound(all.begin(), all.end(), entry, less)
                             : std::upper_bound(all.begin(), all.end(), entry, less);
      return it == all.end() ? 0 : record_of(*it);
    }
    auto it = past_end ? std::upper_bound(all.begin(), all.end(), entry, less)
                       : std::lower_bound(all.begin(), all.end(), entry, less);
    return it == all.begin() ? 0 : record_of(*std::prev(it));
  }
  // Advances the model by the predicted record r, with 0 for none. It has to run before any PUT or
  // DELETE of that record, because the entry is built from the image the read returned.
  void moved(bool forward, RecordNumber r) {
    pending = false;
    past_end = before_start = false;
    if (r == 0) {
      (forward ? past_end : before_start) = true;
      // Leaves at and entry alone, as predict needs them to turn round.
      return;
    }
    at = r;
    if (order >= 0) entry = entry_of(static_cast<std::size_t>(order), r);
  }
};

// Each operation is carried out on a file and on its FileModel, and the two are compared at once.
// All choices come from the one generator, so the seed and the sequence of draws determine the
// run.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* s = std::getenv("VTL_MODEL_SEED");
    // Text that does not begin with a number gives seed 0, as strtoul does.
    seed_ = s != nullptr ? static_cast<unsigned>(std::strtoul(s, nullptr, 10)) : 20240517u;
    rng_.seed(seed_);
    for (FileDeclaration* f : app::all_files()) {
      testing::create_and_open(*f);
      FileModel m;
      m.f = f;
      for (KeyDeclaration& k : f->keys) {
        KeyShape shape;
        ASSERT_EQ(KeyShape::from_declaration(*f, k, shape), err::kNone);
        m.shapes.push_back(std::move(shape));
      }
      models_.push_back(std::move(m));
    }
  }

  // Draws from 0 to n - 1. n must be at least 1, so callers that choose among records first check
  // that there are some.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  bool chance(int percent) { return pick(100) < percent; }
  template <std::size_t N>
  const char* one_of(const char* const (&a)[N]) { return a[pick(static_cast<int>(N))]; }

  std::string random_text(std::size_t max) {
    static const char kChars[] = "abcdefXYZ 0123 \r\n.";
    std::string s(static_cast<std::size_t>(pick(static_cast<int>(max) + 1)), ' ');
    // sizeof counts the terminating NUL, and the - 1 keeps it out of the draw. Blanks and line
    // ends are among the characters, so some texts end in white space that a memo loses when
    // stored.
    for (char& c : s) c = kChars[pick(sizeof(kChars) - 1)];
    return s;
  }

  // Fills the record buffer of the model's file with random values; with
  // keep_keys only fields outside every key change.
  void randomize(FileModel& m, bool keep_keys) {
    FileDeclaration& f = *m.f;
    // The pools are small so that equal keys come up often, and some values differ only in case.
    // Whether those collide is left to the key shapes that the model also uses.
    static const char* const kIds[] = {"P1", "p1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9"};
    static const char* const kCats[] = {"Dental", "DENTAL", "Vision", "Allergy", "Eyes", "Ears", "Skin"};
    static const char* const kLast[] = {"Smith", "SMITH", "Jones", "Brown", "Abel", "Zorn"};
    static const char* const kFirst[] = {"Ann", "ann", "Bob", "Cy"};
    if (&f == &app::medcategory()) {
      if (!keep_keys) {
        std::string name = one_of(kCats);
        if (chance(60)) name += std::to_string(pick(40));
        testing::set_text(f, n::kMcfMedcat, name);
      }
    } else if (&f == &app::medhistory()) {
      if (!keep_keys) {
        testing::set_text(f, n::kMhfPersonid, one_of(kIds));
        testing::set_text(f, n::kMhfMedcategory, one_of(kCats));
        // One date in ten is 0. The others lie in 69000 to 71999, and a few of these are lowered
        // by 80000 to between -11000 and -8001, so that the key order is also tested with negative
        // numbers.
        field(f, n::kMhfDate).set_long(chance(10) ? 0 : 69000 + pick(3000) - (chance(5) ? 80000 : 0));
      }
      testing::set_text(f, n::kMhfWhat, random_text(40));
      testing::set_text(f, n::kMhfNotes, random_text(240));
    } else {
      if (!keep_keys) {
        testing::set_text(f, n::kMpfLastname, one_of(kLast));
        testing::set_text(f, n::kMpfFirstname, one_of(kFirst));
        testing::set_text(f, n::kMpfPersonid, std::string("N") + std::to_string(pick(60)));
      }
      testing::set_text(f, n::kMpfBloodtype, random_text(5));
      MemoDeclaration& memo = *f.memo();
      // In the other cases the memo buffer keeps its text, so a PUT can meet an unchanged memo and
      // an ADD can store the text of the record read before.
      if (!chance(30)) {
        std::string t = random_text(chance(50) ? 60 : 490);
        // Blanked first so that a shorter text leaves no tail of the former one. The replace then
        // keeps the buffer at its full length, provided the text is no longer than the memo.
        memo.buffer.assign(memo.length, ' ');
        memo.buffer.replace(0, t.size(), t);
      }
    }
  }

  static std::string stored_memo(const std::string& buffer) {
    std::string s = buffer;
    std::size_t len = s.size();
    while (len > 0 && std::string_view(" \t\n\v\f\r").find(s[len - 1]) != std::string_view::npos) --len;
    // For example, "ab\r\n" at the end of a buffer filled no further becomes "ab" and blanks up to
    // the same length; a text of white space only becomes all blanks.
    return s.substr(0, len) + std::string(s.size() - len, ' ');
  }

  Bytes buffer(FileModel& m) { return Bytes(m.f->record.begin(), m.f->record.begin() + m.f->record_length); }

  // The current record in the buffer is what the model holds for r.
  void expect_record(FileModel& m, RecordNumber r, const char* what) {
    // Stops here for an unknown record, because the operator[] below would add an empty one to the
    // model. The assertion leaves only this function; the main loop picks up the failure.
    ASSERT_TRUE(m.records.count(r)) << what << " read record " << r << ", which the model lacks";
    EXPECT_EQ(buffer(m), m.records[r]) << what << " record " << r;
    if (m.f->memo() != nullptr) {
      EXPECT_EQ(m.f->memo()->buffer, m.memos[r]) << what << " memo of " << r;
    }
    EXPECT_EQ(pointer(*m.f), r) << what;
  }

  void op_add(FileModel& m) {
    randomize(m, false);
    const bool dup = m.conflicts(buffer(m), 0);
    const ErrorCode e = add(*m.f);
    if (dup) {
      // A refused ADD must use up no record number: slots is left as it is, and the next ADD that
      // succeeds is checked against it.
      ASSERT_EQ(e, err::kCreatesDuplicateKey);
      return;
    }
    ASSERT_EQ(e, err::kNone);
    const RecordNumber r = ++m.slots;
    EXPECT_EQ(pointer(*m.f), r);
    m.records[r] = buffer(m);
    if (m.f->memo() != nullptr) m.memos[r] = stored_memo(m.f->memo()->buffer);
  }

  RecordNumber random_live(FileModel& m) {
    auto it = m.records.begin();
    std::advance(it, pick(static_cast<int>(m.records.size())));
    return it->first;
  }

  // PUT of the current record r with new values.
  void op_put_current(FileModel& m, RecordNumber r) {
    // The buffer must hold record r as just read, since with keep_keys the key fields are taken
    // over from it.
    randomize(m, chance(40));
    const bool dup = m.conflicts(buffer(m), r);
    const ErrorCode e = put(*m.f);
    if (dup) {
      // The model keeps the old image, so a refused PUT that had changed the file after all would
      // show in a later read or in check_all.
      ASSERT_EQ(e, err::kCreatesDuplicateKey);
      return;
    }
    ASSERT_EQ(e, err::kNone);
    m.records[r] = buffer(m);
    if (m.f->memo() != nullptr) m.memos[r] = stored_memo(m.f->memo()->buffer);
  }

  void op_get_put_delete(FileModel& m) {
    if (m.records.empty()) {
      EXPECT_EQ(get(*m.f, RecordNumber{1}), err::kRecordNotFound);
      return;
    }
    const RecordNumber r = random_live(m);
    ASSERT_EQ(get(*m.f, r), err::kNone);
    expect_record(m, r, "GET");
    const int what = pick(3);
    // A draw of 2 leaves it at the GET.
    if (what == 0) {
      op_put_current(m, r);
    } else if (what == 1) {
      ASSERT_EQ(erase(*m.f), err::kNone);
      m.records.erase(r);
      m.memos.erase(r);
    }
  }

  void op_gets(FileModel& m) {
    // By a record number that may be deleted or beyond the slots.
    const RecordNumber r = static_cast<RecordNumber>(pick(static_cast<int>(m.slots) + 2));
    // r runs from 0 to slots + 1, so both the number below the first record and the one above the
    // last slot are tried; both must be refused.
    const ErrorCode e = get(*m.f, r);
    if (m.records.count(r)) {
      ASSERT_EQ(e, err::kNone);
      expect_record(m, r, "GET by number");
    } else {
      EXPECT_EQ(e, err::kRecordNotFound) << "record " << r;
      EXPECT_EQ(pointer(*m.f), 0u);
    }
    // By key: the value of a live record (or a random one).
    const std::size_t k = static_cast<std::size_t>(pick(static_cast<int>(m.shapes.size())));
    if (!m.records.empty() && chance(70)) {
      const Bytes& image = m.records[random_live(m)];
      // Only the record is copied, not its memo. The GET has to bring in the right memo itself,
      // which expect_record checks.
      std::copy(image.begin(), image.end(), m.f->record.begin());
    } else {
      randomize(m, false);
    }
    auto want = m.shapes[k].build_entry(buffer(m), 0);
    RecordNumber first = 0;
    for (const Bytes& e : m.sorted(k))
      if (std::equal(e.begin() + 4, e.end(), want.value().begin())) {
        // Among equal values the sorted order puts the lowest record number first, and that is the
        // record a GET by key must return.
        first = FileModel::record_of(e);
        break;
      }
    const ErrorCode g = get(*m.f, m.f->keys[k]);
    if (first == 0) {
      EXPECT_EQ(g, err::kRecordNotFound);
    } else {
      ASSERT_EQ(g, err::kNone);
      expect_record(m, first, "GET by key");
    }
  }

  // A SET and a run of NEXT / PREVIOUS, with PUT and DELETE of the record
  // just read in between.
  void op_sequence(FileModel& m) {
    FileDeclaration& f = *m.f;
    m.has_sequence = true;
    m.pending = true;
    m.past_end = m.before_start = false;
    m.from_value = false;
    m.at = 0;
    // An empty entry is how predict knows that this sequence has not read anything yet, so one
    // left from an earlier run must go.
    m.entry.clear();
    const int form = pick(3);
    if (form == 0) {
      m.order = -1;
      ASSERT_EQ(set_record_order(f), err::kNone);
    } else {
      m.order = pick(static_cast<int>(m.shapes.size()));
      KeyDeclaration& k = f.keys[static_cast<std::size_t>(m.order)];
      if (form == 1) {
        ASSERT_EQ(set_key_order(f, k), err::kNone);
      } else {
        if (!m.records.empty() && chance(70)) {
          const Bytes& image = m.records[random_live(m)];
          std::copy(image.begin(), image.end(), f.record.begin());
        } else {
          randomize(m, false);
        }
        auto e = m.shapes[static_cast<std::size_t>(m.order)].build_entry(buffer(m), 0);
        // Taken from the same buffer contents that the SET below reads its value from; nothing may
        // change the buffer in between.
        m.set_entry.assign(e.bytes().begin(), e.bytes().end());
        m.from_value = true;
        ASSERT_EQ(set_key_order_by_value(f, k), err::kNone);
      }
    }
    const int steps = 1 + pick(12);
    const bool mostly_forward = chance(70);
    for (int i = 0; i < steps; ++i) {
      // Gives 85 percent NEXT in a run that is mostly forward and 15 percent in the other kind, so
      // both kinds turn round now and then.
      const bool forward = chance(85) == mostly_forward;
      const RecordNumber want = m.predict(forward);
      const ErrorCode e = forward ? next(f) : previous(f);
      // Comes before the PUT or DELETE below: after a delete, entry_of could no longer find the
      // record.
      m.moved(forward, want);
      if (want == 0) {
        ASSERT_EQ(e, err::kRecordNotAvailable) << (forward ? "NEXT" : "PREVIOUS") << " step " << i;
        EXPECT_EQ(forward ? eof(f) : bof(f), true);
        // There is no current record to change, but the run goes on, so later steps test turning
        // round at the end or staying there.
        continue;
      }
      ASSERT_EQ(e, err::kNone) << (forward ? "NEXT" : "PREVIOUS") << " step " << i << " expected record "
                               << want << " in " << f.label_text() << " order " << m.order << " form " << form;
      expect_record(m, want, forward ? "NEXT" : "PREVIOUS");
      if (m.order >= 0 && forward) {
        const std::vector<Bytes> all = m.sorted(static_cast<std::size_t>(m.order));
        // In key order EOF must already be true once the last entry has been read, not only after
        // a NEXT that fails.
        EXPECT_EQ(eof(f), FileModel::record_of(all.back()) == want) << "EOF after NEXT";
      }
      if (chance(15)) {
        // The model's position is not touched here or by the delete below; the next step goes on
        // from the entry as it was read.
        op_put_current(m, want);
      } else if (chance(10)) {
        ASSERT_EQ(erase(f), err::kNone);
        m.records.erase(want);
        m.memos.erase(want);
      }
    }
  }

  // Contents and every key order, then the verify walk.
  void check_all(const char* when) {
    SCOPED_TRACE(when);
    for (FileModel& m : models_) {
      FileDeclaration& f = *m.f;
      SCOPED_TRACE(std::string(f.label_text()));
      ASSERT_EQ(records(f), m.records.size());
      std::vector<RecordNumber> seen;
      ASSERT_EQ(set_record_order(f), err::kNone);
      // Any error ends the loop, not just the end of the file. A walk cut short shows as a
      // difference between seen and want.
      while (next(f) == err::kNone) {
        seen.push_back(pointer(f));
        expect_record(m, seen.back(), "record order");
      }
      std::vector<RecordNumber> want;
      for (const auto& [r, img] : m.records) want.push_back(r);
      EXPECT_EQ(seen, want);
      for (std::size_t k = 0; k < m.shapes.size(); ++k) {
        std::vector<RecordNumber> order, model_order;
        for (const Bytes& e : m.sorted(k)) model_order.push_back(FileModel::record_of(e));
        ASSERT_EQ(set_key_order(f, f.keys[k]), err::kNone);
        while (next(f) == err::kNone) order.push_back(pointer(f));
        EXPECT_EQ(order, model_order) << f.keys[k].name;
        EXPECT_EQ(records(f, f.keys[k]), m.records.size());
      }
      m.has_sequence = false;
      const std::vector<std::string> problems = verify_data_file(f);
      // The message is evaluated only when the expectation fails, so front() is not called on an
      // empty list.
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }

  // The models are kept, slots included, so the reopened files must hold the same records and go
  // on numbering where they left off.
  void reopen_all() {
    for (FileModel& m : models_) {
      ASSERT_EQ(close(*m.f), err::kNone);
      ASSERT_EQ(open(*m.f), err::kNone);
      m.has_sequence = false;
    }
  }

  testing::StoreEnvironment env_;
  std::vector<FileModel> models_;
  std::mt19937 rng_;
  unsigned seed_ = 0;
};

TEST_F(ModelTest, MixedOperationsMatchTheModel) {
  constexpr int kBatches = 30;
  constexpr int kOpsPerBatch = 200;
  for (int batch = 0; batch < kBatches; ++batch) {
    for (int i = 0; i < kOpsPerBatch; ++i) {
      // One of the three files, by its place in app::all_files().
      FileModel& m = models_[static_cast<std::size_t>(pick(3))];
      const int what = pick(100);
      // The shares are 40 percent ADD, 25 GET with PUT or DELETE, 15 GET alone and 20 sequences.
      // ADDs outweigh deletes, so the files grow over the 6000 operations.
      if (what < 40) op_add(m);
      else if (what < 65) op_get_put_delete(m);
      else if (what < 80) op_gets(m);
      else op_sequence(m);
      // A failed assertion in a helper returns only from that helper. Stopping at the first
      // failure keeps later operations from reporting mere consequences of a model and file that
      // no longer agree.
      if (HasFatalFailure() || HasFailure()) {
        FAIL() << "seed " << seed_ << ", batch " << batch << ", operation " << i;
      }
    }
    check_all(("batch " + std::to_string(batch)).c_str());
    if (HasFailure()) FAIL() << "seed " << seed_ << ", batch " << batch;
    // True for batches 4, 9, 14 and so on to 29, which makes six reopenings, the last one after
    // the final batch.
    if (batch % 5 == 4) {
      reopen_all();
      check_all("after reopen");
    }
  }
  std::size_t total = 0;
  for (FileModel& m : models_) total += m.records.size();
  EXPECT_GT(total, 300u);  // the run reached files of several leaf pages
}

}  // namespace
}  // namespace vtl::store
