// The data file on disk: what CREATE writes, byte for byte; what OPEN
// checks, in order; the header's bookkeeping of counts, range and deleted
// chain.
#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "store/io/codec.h"
#include "store/data/data_file.h"
#include "store/verify/data_verify.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using testing::Fatal;
using testing::StoreEnvironment;
using testing::bytes_of;
using B = std::vector<std::uint8_t>;

void append_text(B& b, std::string_view s, std::size_t width, std::uint8_t pad = ' ') {
  for (std::size_t i = 0; i < width; ++i) b.push_back(i < s.size() ? s[i] : pad);
}
void append16(B& b, std::uint16_t v) {
  b.push_back(v & 0xFF);
  b.push_back(v >> 8);
}
void append32(B& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF);
}

TEST(DataFileCreate, EmptyCategoryFileIsExactlyTheHeaderAndDescriptors) {
  StoreEnvironment env;
  ASSERT_EQ(create(app::medcategory()), err::kNone);

  B want;
  append16(want, 0x3343);        // signature
  append16(want, 0x0080);        // attributes: created
  want.push_back(1);             // key count
  append32(want, 0);             // slot count
  append32(want, 0);             // deleted count
  append16(want, 1);             // field count
  append16(want, 0);             // picture count
  append16(want, 0);             // array count
  append16(want, 23);            // slot length
  append32(want, 137);           // data offset
  append32(want, 0);             // highest written
  append32(want, 0);             // lowest written
  append32(want, 0);             // free head
  append_text(want, "", 12);     // record name
  append_text(want, "", 12);     // memo name
  append_text(want, "MCF", 3);   // key prefix
  append_text(want, "MCF", 3);   // field prefix
  append16(want, 0);             // memo length
  append16(want, 0);             // memo width
  append32(want, 0);             // reserved
  append32(want, testing::kNow);
  append32(want, testing::kToday);
  append16(want, 0);             // checksum
  ASSERT_EQ(want.size(), 85u);
  want.push_back(3);  // field descriptor: STRING
  append_text(want, "MCF:MEDCAT", 16);
  append16(want, 0);
  append16(want, 18);
  want.insert(want.end(), {0, 0, 0, 0, 0, 0});
  want.push_back(1);  // key descriptor: one component
  append_text(want, "MCF:MEDCATORDER", 16);
  want.push_back(0x60);  // not OPT, NOCASE
  want.push_back(18);
  want.push_back(3);  // component: STRING, field 1, offset 0, 18 bytes
  append16(want, 1);
  append16(want, 0);
  want.push_back(18);

  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT"), want);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.K01").size(), 1024u);
  EXPECT_FALSE(env.mem().exists("MEDCATEG.MEM"));

  ASSERT_EQ(open(app::medcategory()), err::kNone);
  EXPECT_EQ(records(app::medcategory()), 0u);
}

TEST(DataFileCreate, SizesOfTheThreeFiles) {
  StoreEnvironment env;
  struct Case {
    FileDeclaration& f;
    const char* data;
    std::size_t data_offset;
    std::uint16_t slot_length;
    std::vector<const char*> keys;
  };
  Case cases[] = {
      {app::medcategory(), "MEDCATEG.DAT", 137, 23, {"MEDCATEG.K01"}},
      {app::medhistory(), "MEDHISTO.DAT", 346, 317, {"MEDHISTO.K01", "MEDHISTO.K02", "MEDHISTO.K03"}},
      {app::medperson(), "MEDPERSO.DAT", 640, 229, {"MEDPERSO.K01", "MEDPERSO.K02"}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.data);
    ASSERT_EQ(create(c.f), err::kNone);
    B b = bytes_of(env.mem(), c.data);
    ASSERT_EQ(b.size(), c.data_offset);
    EXPECT_EQ(codec::load_u32(b, datafmt::kHdrDataOffset), c.data_offset);
    EXPECT_EQ(codec::load_u16(b, datafmt::kHdrSlotLength), c.slot_length);
    for (const char* k : c.keys) EXPECT_EQ(bytes_of(env.mem(), k).size(), 1024u) << k;
  }
  // The person file: memo bit and name, two pictures, memo file header.
  B p = bytes_of(env.mem(), "MEDPERSO.DAT");
  EXPECT_EQ(codec::load_u16(p, datafmt::kHdrAttributes), 0x0088);
  EXPECT_EQ(std::string(p.begin() + 49, p.begin() + 61), "MEDNOTE     ");
  EXPECT_EQ(codec::load_u16(p, datafmt::kHdrMemoLength), 490);
  EXPECT_EQ(codec::load_u16(p, datafmt::kHdrPictureCount), 2);
  // The picture table ends the descriptor area: length word, text, NUL.
  const std::string tail(p.end() - 34, p.end());
  EXPECT_EQ(tail, std::string("\x0E\0P###-##-####P\0\x10\0P(###)###-####P\0", 34));
  // MPF:INSURANCENUMBER is cut to 16 characters; its picture number is 0,
  // the telephone fields share picture 2.
  const std::size_t f9 = 85 + 8 * 27, f12 = 85 + 11 * 27;
  EXPECT_EQ(std::string(p.begin() + f12 + 1, p.begin() + f12 + 17), "MPF:INSURANCENUM");
  EXPECT_EQ(p[f9], 4);
  EXPECT_EQ(codec::load_u16(p, f9 + 25), 2);
  EXPECT_EQ(bytes_of(env.mem(), "MEDPERSO.MEM"), (B{0x4D, 0x33, 0, 0, 0, 0}));
  // The cost field: DECIMAL with 7 digits before the point and 2 places.
  B h = bytes_of(env.mem(), "MEDHISTO.DAT");
  const std::size_t cost = 85 + 4 * 27;
  EXPECT_EQ(h[cost], 8);
  EXPECT_EQ(h[cost + 21], 7);
  EXPECT_EQ(h[cost + 22], 2);
}

TEST(DataFileCreate, WithoutCreateAttributeTouchesNothing) {
  StoreEnvironment env;
  FileDeclaration f = app::medcategory();
  f.attributes = 0;
  f.open_state = nullptr;
  EXPECT_EQ(create(f), err::kNoCreateAttribute);
  EXPECT_EQ(error_code(), err::kNoCreateAttribute);
  EXPECT_TRUE(env.mem().file_names().empty());
}

// OPEN's checks, each shown by one damage; where two apply, the earlier
// check decides.
TEST(DataFileOpen, ChecksInOrder) {
  struct Case {
    const char* name;
    FileDeclaration& (*file)();
    std::function<void(rt::MemFileSystem&)> damage;
    ErrorCode want;
  };
  auto truncate_to = [](const char* path, std::size_t n) {
    return [=](rt::MemFileSystem& m) {
      B b = bytes_of(m, path);
      b.resize(n);
      m.add_file(path, b);
    };
  };
  auto poke16 = [](const char* path, std::size_t at, std::uint16_t v) {
    return [=](rt::MemFileSystem& m) {
      B b = bytes_of(m, path);
      codec::store_u16(b, at, v);
      m.add_file(path, b);
    };
  };
  auto drop = [](std::vector<const char*> paths) {
    return [=](rt::MemFileSystem& m) {
      for (const char* p : paths) m.remove(p);
    };
  };
  const Case cases[] = {
      {"missing data file", app::medcategory, drop({"MEDCATEG.DAT"}), err::kFileNotFound},
      {"84-byte data file", app::medhistory, truncate_to("MEDHISTO.DAT", 84), err::kInvalidDataFile},
      {"84 bytes and no key", app::medhistory,
       [&](rt::MemFileSystem& m) { truncate_to("MEDHISTO.DAT", 84)(m); m.remove("MEDHISTO.K02"); },
       err::kInvalidDataFile},
      {"wrong signature", app::medcategory, poke16("MEDCATEG.DAT", 0, 0x3344), err::kInvalidDataFile},
      {"slot length 318", app::medhistory, poke16("MEDHISTO.DAT", 19, 318), err::kInvalidRecordDeclaration},
      {"no memo bit", app::medperson, poke16("MEDPERSO.DAT", 2, 0x0080), err::kInvalidRecordDeclaration},
      {"owner bit", app::medcategory, poke16("MEDCATEG.DAT", 2, 0x0082), err::kInvalidRecordDeclaration},
      {"memo length", app::medperson, poke16("MEDPERSO.DAT", 67, 491), err::kInvalidRecordDeclaration},
      {"field count", app::medhistory, poke16("MEDHISTO.DAT", 13, 5), err::kInvalidRecordDeclaration},
      {"missing memo", app::medperson, drop({"MEDPERSO.MEM"}), err::kMemoFileMissing},
      {"missing memo and key", app::medperson, drop({"MEDPERSO.MEM", "MEDPERSO.K01"}),
       err::kMemoFileMissing},
      {"short memo header", app::medperson, truncate_to("MEDPERSO.MEM", 5), err::kInvalidMemoFile},
      {"missing key", app::medhistory, drop({"MEDHISTO.K03"}), err::kKeyFileMustBeRebuilt},
      {"short key", app::medperson, truncate_to("MEDPERSO.K02", 100), err::kKeyFileMustBeRebuilt},
      {"key flags", app::medcategory,
       [](rt::MemFileSystem& m) {
         B b = bytes_of(m, "MEDCATEG.K01");
         b[28] |= 0x10;  // DUP, which the declaration does not allow
         m.add_file("MEDCATEG.K01", b);
       },
       err::kInvalidKeyFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreEnvironment env;
    FileDeclaration& f = c.file();
    ASSERT_EQ(create(f), err::kNone);
    c.damage(env.mem());
    EXPECT_EQ(open(f), c.want);
    EXPECT_EQ(error_code(), c.want);
    EXPECT_FALSE(is_open(f));
    // Nothing stays open after a failed OPEN.
    for (const std::string& n : env.mem().file_names()) EXPECT_EQ(env.mem().open_count(n), 0u) << n;
    // NAME after the failure keeps the OPEN's error.
    EXPECT_EQ(name(f), std::string(f.label_text()));
    EXPECT_EQ(error_code(), c.want);
  }
}

TEST(DataFileOpen, AlreadyOpenAndClosedFileErrors) {
  StoreEnvironment env;
  FileDeclaration& f = app::medcategory();
  testing::create_and_open(f);
  EXPECT_EQ(open(f), err::kFileAlreadyOpen);
  EXPECT_EQ(name(f), "MEDCATEG.DAT");
  ASSERT_EQ(close(f), err::kNone);
  // Operations that need an open file.
  EXPECT_EQ(next(f), err::kFileNotOpen);
  EXPECT_EQ(add(f), err::kFileNotOpen);
  EXPECT_EQ(get(f, RecordNumber{1}), err::kFileNotOpen);
  EXPECT_EQ(set_key_order(f, app::key("MCF:MEDCATORDER")), err::kFileNotOpen);
  EXPECT_EQ(close(f), err::kFileNotOpen);
  // A query leaves the last error in place; an operation clears it.
  EXPECT_EQ(name(f), "MEDCATEGORY");
  EXPECT_EQ(error_code(), err::kFileNotOpen);
  ASSERT_EQ(open(f), err::kNone);
  EXPECT_EQ(error_code(), 0);
  EXPECT_EQ(error_message(), std::string(80, ' '));
}

TEST(DataFileOpen, BrokenDeclarationsStopTheProgram) {
  struct Case {
    const char* name;
    std::function<void(FileDeclaration&)> change;
    int code;
  };
  static const char long_label[] =
      "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
  static const std::uint16_t wide[] = {6, 6, 6};  // 3 x 240 bytes of notes
  static KeyDeclaration wide_key[] = {{"MHF:WIDE", keyattr::kDup, wide, nullptr}};
  static MemoDeclaration two_memos[] = {{"A:X", 10, 1, {}}, {"A:Y", 10, 1, {}}};
  const Case cases[] = {
      {"label length -3", [](FileDeclaration& f) { f.label_length = -3; }, err::kInvalidFieldTypeDescriptor},
      {"80-character name", [](FileDeclaration& f) { f.label = long_label; f.label_length = 80; },
       err::kInvalidFilename},
      {"two memos", [](FileDeclaration& f) { f.memos = two_memos; }, err::kInvalidFieldTypeDescriptor},
      {"key of 720 bytes", [](FileDeclaration& f) { f.keys = wide_key; }, err::kInvalidKeyLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StoreEnvironment env;
    FileDeclaration f = app::medhistory();
    f.open_state = nullptr;
    c.change(f);
    try {
      open(f);
      ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& e) {
      EXPECT_EQ(e.code, c.code);
    }
  }

  // Every operation that forms the file's path stops on a name that long,
  // and nothing reaches the disk.
  const std::pair<const char*, std::function<void(FileDeclaration&)>> path_ops[] = {
      {"CREATE", [](FileDeclaration& f) { create(f); }},
      {"BUILD", [](FileDeclaration& f) { build(f); }},
      {"COPY", [](FileDeclaration& f) { copy(f, "OTHER"); }},
      {"RENAME", [](FileDeclaration& f) { rename(f, "OTHER"); }},
      {"REMOVE", [](FileDeclaration& f) { remove(f); }},
  };
  for (const auto& [op, run] : path_ops) {
    SCOPED_TRACE(op);
    StoreEnvironment env;
    FileDeclaration f = app::medhistory();
    f.open_state = nullptr;
    f.label = long_label;
    f.label_length = 80;
    try {
      run(f);
      ADD_FAILURE() << "no fatal error";
    } catch (const Fatal& e) {
      EXPECT_EQ(e.code, err::kInvalidFilename);
    }
    EXPECT_TRUE(env.mem().file_names().empty());
    EXPECT_FALSE(is_open(f));
  }
}

// The header follows every write: slot and deleted counts, the range of
// written records, the deleted chain through the slots' links.
TEST(DataFileHeader, CountsRangeAndDeletedChain) {
  StoreEnvironment env;
  FileDeclaration& f = app::medcategory();
  testing::create_and_open(f);
  for (const char* name : {"A", "B", "C", "D"}) {
    testing::category(name);
    ASSERT_EQ(add(f), err::kNone) << name;
  }
  auto header = [&] {
    B b = bytes_of(env.mem(), "MEDCATEG.DAT");
    return DataFileHeader(*reinterpret_cast<const DataFileHeader::Bytes*>(b.data()));
  };
  auto slot_status = [&](RecordNumber n) {
    B b = bytes_of(env.mem(), "MEDCATEG.DAT");
    return b.at(137 + (n - 1) * 23);
  };
  auto slot_link = [&](RecordNumber n) {
    B b = bytes_of(env.mem(), "MEDCATEG.DAT");
    return codec::load_u32(b, 137 + (n - 1) * 23 + 1);
  };
  EXPECT_EQ(header().slot_count(), 4u);
  EXPECT_EQ(header().lowest(), 1u);
  EXPECT_EQ(header().highest(), 4u);
  EXPECT_EQ(slot_status(2), 0x01);

  // Deleting the highest record lowers the range to the live record below.
  ASSERT_EQ(get(f, RecordNumber{4}), err::kNone);
  ASSERT_EQ(erase(f), err::kNone);
  EXPECT_EQ(header().highest(), 3u);
  EXPECT_EQ(header().free_head(), 4u);
  EXPECT_EQ(header().deleted_count(), 1u);
  EXPECT_EQ(slot_status(4), 0x11);
  EXPECT_EQ(bytes_of(env.mem(), "MEDCATEG.DAT").size(), 137u + 4 * 23);  // not shortened

  // Deleting the lowest raises it to the live record above; the chain runs
  // 1 -> 4 through the links.
  ASSERT_EQ(get(f, RecordNumber{1}), err::kNone);
  ASSERT_EQ(erase(f), err::kNone);
  EXPECT_EQ(header().lowest(), 2u);
  EXPECT_EQ(header().free_head(), 1u);
  EXPECT_EQ(slot_link(1), 4u);
  EXPECT_EQ(slot_link(4), 0u);
  EXPECT_EQ(records(f), 2u);

  // A PUT sets the put bit.
  ASSERT_EQ(get(f, RecordNumber{2}), err::kNone);
  ASSERT_EQ(put(f), err::kNone);
  EXPECT_EQ(slot_status(2), 0x05);

  // The last live records going: highest to 0, lowest to the last slot.
  ASSERT_EQ(get(f, RecordNumber{3}), err::kNone);
  ASSERT_EQ(erase(f), err::kNone);
  ASSERT_EQ(get(f, RecordNumber{2}), err::kNone);
  ASSERT_EQ(erase(f), err::kNone);
  EXPECT_EQ(header().highest(), 0u);
  EXPECT_EQ(header().lowest(), 4u);
  EXPECT_EQ(header().slot_count(), 4u);
  EXPECT_EQ(header().deleted_count(), 4u);
  EXPECT_EQ(records(f), 0u);
  EXPECT_EQ(header().change_date(), static_cast<std::uint32_t>(testing::kToday));
}

// Reuse of deleted slots, declared by the attribute bit or by the word
// RECLAIM among the options: an ADD takes the head of the deleted chain,
// the chain and the deleted count follow, and the keys name the reused
// slots. A file declared without it adds at the end.
struct ReclaimCase {
  const char* name;
  std::uint16_t attributes;
  std::string_view options;
  bool reuses;
};

const ReclaimCase kReclaimCases[] = {
    {"attribute", fileattr::kReclaim, "", true},
    {"option word", 0, "SHARED RECLAIM", true},
    {"neither", 0, "SHARED", false},
    {"only inside longer words", 0, "NORECLAIM RECLAIMED", false},
    {"option word, lower case, beside a comma", 0, "shared,reclaim", true},
};

TEST(DataFileReclaim, AnAddTakesTheHeadOfTheDeletedChain) {
  static constexpr FieldDescriptor kFields[] = {{"RCF:NAME", FieldType::String, 0, 8, 0, {}}};
  static constexpr std::uint16_t kByName[] = {1};
  for (const ReclaimCase& c : kReclaimCases) {
    SCOPED_TRACE(c.name);
    StoreEnvironment env;
    KeyDeclaration keys[] = {{"RCF:NAMEORDER", keyattr::kDup, kByName}};
    std::array<std::uint8_t, 8> buffer{};
    FileDeclaration f{"RECL", 4, c.options, {}, static_cast<std::uint16_t>(fileattr::kCreate | c.attributes),
                      8, kFields, keys, {}, buffer};
    testing::create_and_open(f);
    auto header = [&] {
      B b = bytes_of(env.mem(), "RECL.DAT");
      return DataFileHeader(*reinterpret_cast<const DataFileHeader::Bytes*>(b.data()));
    };
    auto add_named = [&](const char* name) {
      testing::set_text(f, "RCF:NAME", name);
      EXPECT_EQ(add(f), err::kNone) << name;
      return pointer(f);
    };
    for (const char* name : {"A", "B", "C", "D"}) add_named(name);
    // Deleting 2, then 4: the chain runs 4 -> 2.
    for (RecordNumber n : {2u, 4u}) {
      ASSERT_EQ(get(f, n), err::kNone);
      ASSERT_EQ(erase(f), err::kNone);
    }
    ASSERT_EQ(header().free_head(), 4u);

    struct Step {
      const char* name;
      RecordNumber reused, fresh;  // the record an ADD gets with and without reuse
      RecordNumber head_after;     // the free head after it, with reuse
    };
    const Step steps[] = {{"E", 4, 5, 2}, {"F", 2, 6, 0}, {"G", 5, 7, 0}};
    std::uint32_t deleted = 2;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.name);
      EXPECT_EQ(add_named(s.name), c.reuses ? s.reused : s.fresh);
      if (c.reuses) {
        if (deleted > 0) --deleted;
        EXPECT_EQ(header().free_head(), s.head_after);
      } else {
        EXPECT_EQ(header().free_head(), 4u);
      }
      EXPECT_EQ(header().deleted_count(), deleted);
    }
    EXPECT_EQ(records(f), 5u);
    EXPECT_EQ(header().slot_count(), c.reuses ? 5u : 7u);
    EXPECT_EQ(bytes_of(env.mem(), "RECL.DAT").size(), header().slot_offset(header().slot_count() + 1));

    // The key follows the reused slots: names in order with their records.
    std::vector<std::pair<std::string, RecordNumber>> in_order;
    ASSERT_EQ(set_key_order(f, keys[0]), err::kNone);
    while (next(f) == err::kNone) in_order.emplace_back(testing::text_of(f, "RCF:NAME"), pointer(f));
    using Order = std::vector<std::pair<std::string, RecordNumber>>;
    const Order expected = c.reuses ? Order{{"A", 1}, {"C", 3}, {"E", 4}, {"F", 2}, {"G", 5}}
                                    : Order{{"A", 1}, {"C", 3}, {"E", 5}, {"F", 6}, {"G", 7}};
    EXPECT_EQ(in_order, expected);
    EXPECT_EQ(verify_data_file(f), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace vtl::store
