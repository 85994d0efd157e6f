// Memo text of MEDPERSON through the record operations: block chains, the
// free list, trimming, the unchanged-memo check, and damaged chains.
#include <gtest/gtest.h>

#include "store/io/codec.h"
#include "store/data/memo_file.h"
#include "tests/store/data_support.h"

namespace vtl::store {
namespace {

using testing::StoreEnvironment;
using testing::bytes_of;
using B = std::vector<std::uint8_t>;

constexpr const char* kMemo = "MEDPERSO.MEM";
constexpr const char* kData = "MEDPERSO.DAT";

class MemoTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::create_and_open(f()); }
  static FileDeclaration& f() { return app::medperson(); }
  static std::string& note() { return f().memo()->buffer; }

  B memo_bytes() { return bytes_of(env.mem(), kMemo); }
  std::uint32_t free_head() { return codec::load_u32(memo_bytes(), memofmt::kHdrFreeHead); }
  std::uint32_t next_of(std::uint32_t block) {
    return codec::load_u32(memo_bytes(), memofmt::block_offset(block));
  }
  std::string text_of_block(std::uint32_t block) {
    B b = memo_bytes();
    auto at = b.begin() + static_cast<std::ptrdiff_t>(memofmt::block_offset(block) + 4);
    return std::string(at, at + 252);
  }
  // The memo link of record n.
  std::uint32_t link_of(RecordNumber n) {
    return codec::load_u32(bytes_of(env.mem(), kData), 640 + (n - 1) * 229 + 1);
  }
  void add_person(std::string_view id, std::string_view text) {
    testing::person("Smith", "Ann", id, text);
    ASSERT_EQ(add(f()), err::kNone) << id;
  }
  std::string read_note(RecordNumber n) {
    EXPECT_EQ(get(f(), n), err::kNone);
    return note();
  }

  StoreEnvironment env;
};

TEST_F(MemoTest, BlocksOf252Characters) {
  const std::string t252(252, 'a');
  const std::string t253 = std::string(252, 'b') + "c";
  add_person("1", t252);
  EXPECT_EQ(memo_bytes().size(), 6u + 256);
  EXPECT_EQ(link_of(1), 1u);
  EXPECT_EQ(next_of(1), 0u);
  add_person("2", t253);
  EXPECT_EQ(memo_bytes().size(), 6u + 3 * 256);
  EXPECT_EQ(link_of(2), 2u);
  EXPECT_EQ(next_of(2), 3u);
  EXPECT_EQ(next_of(3), 0u);
  EXPECT_EQ(text_of_block(3), "c" + std::string(251, ' '));

  EXPECT_EQ(read_note(1), t252 + std::string(490 - 252, ' '));
  EXPECT_EQ(read_note(2), t253 + std::string(490 - 253, ' '));
  // A full memo of 490 characters: two blocks, read back whole.
  const std::string full(490, 'z');
  add_person("3", full);
  EXPECT_EQ(read_note(3), full);
}

TEST_F(MemoTest, TrimmingAndNul) {
  add_person("1", "first line\r\nsecond\r\n\t \n");
  EXPECT_EQ(text_of_block(1), "first line\r\nsecond" + std::string(252 - 18, ' '));
  // Only white space: no block at all, reads back blank.
  add_person("2", " \r\n\r\n");
  EXPECT_EQ(link_of(2), 0u);
  EXPECT_EQ(read_note(2), std::string(490, ' '));
  EXPECT_EQ(memo_bytes().size(), 6u + 256);
  // A NUL inside a text memo reads back as a blank.
  add_person("3", std::string("ab\0cd", 5));
  EXPECT_EQ(read_note(3).substr(0, 5), "ab cd");
}

TEST_F(MemoTest, DeletedTwoBlockMemoIsReusedWithoutGrowing) {
  add_person("1", std::string(300, 'x'));
  add_person("2", std::string(10, 'y'));
  const std::size_t size = memo_bytes().size();
  ASSERT_EQ(size, 6u + 3 * 256);
  ASSERT_EQ(get(f(), RecordNumber{1}), err::kNone);
  ASSERT_EQ(erase(f()), err::kNone);
  // Both blocks at the head of the free list, in chain order.
  EXPECT_EQ(free_head(), 1u);
  EXPECT_EQ(next_of(1), 2u);
  EXPECT_EQ(next_of(2), 0u);

  add_person("3", std::string(400, 'w'));
  EXPECT_EQ(memo_bytes().size(), size);
  EXPECT_EQ(free_head(), 0u);
  EXPECT_EQ(link_of(3), 1u);
  EXPECT_EQ(read_note(3), std::string(400, 'w') + std::string(90, ' '));
  EXPECT_EQ(read_note(2).substr(0, 11), "yyyyyyyyyy ");
}

// A changed text goes into blocks the record does not use yet; the old
// chain is freed whole once the record names the new one.
TEST_F(MemoTest, ChangedTextTakesOtherBlocksAndFreesTheOldChain) {
  add_person("1", std::string(300, 'x'));
  ASSERT_EQ(get(f(), RecordNumber{1}), err::kNone);
  note().replace(0, 490, std::string(100, 'q') + std::string(390, ' '));
  ASSERT_EQ(put(f()), err::kNone);
  EXPECT_EQ(link_of(1), 3u);  // a new block: the free list was empty
  EXPECT_EQ(next_of(3), 0u);
  EXPECT_EQ(free_head(), 1u);  // the old chain 1 -> 2, freed whole
  EXPECT_EQ(next_of(1), 2u);
  EXPECT_EQ(next_of(2), 0u);
  EXPECT_EQ(text_of_block(1), std::string(252, 'x'));  // freed text is left as it was
  EXPECT_EQ(read_note(1).substr(0, 101), std::string(100, 'q') + " ");

  // The next change takes the head of the free list, not its own block.
  note().replace(0, 490, std::string(490, 'r'));
  ASSERT_EQ(put(f()), err::kNone);
  EXPECT_EQ(link_of(1), 1u);
  EXPECT_EQ(next_of(1), 2u);
  EXPECT_EQ(free_head(), 3u);
  EXPECT_EQ(next_of(3), 0u);
  EXPECT_EQ(memo_bytes().size(), 6u + 3 * 256);
  EXPECT_EQ(read_note(1), std::string(490, 'r'));

  note().assign(490, ' ');
  ASSERT_EQ(put(f()), err::kNone);
  EXPECT_EQ(link_of(1), 0u);
  EXPECT_EQ(free_head(), 1u);
  EXPECT_EQ(next_of(1), 2u);
  EXPECT_EQ(next_of(2), 3u);
  EXPECT_EQ(read_note(1), std::string(490, ' '));
}

TEST_F(MemoTest, PutOfUnchangedMemoWritesNoBlock) {
  add_person("1", std::string(300, 'x'));
  ASSERT_EQ(get(f(), RecordNumber{1}), err::kNone);
  const B before = memo_bytes();
  testing::set_text(f(), app::names::kMpfBloodtype, "AB+");
  ASSERT_EQ(put(f()), err::kNone);
  EXPECT_EQ(memo_bytes(), before);
  EXPECT_EQ(link_of(1), 1u);
  // An ADD of the same buffer is a new record and gets its own chain.
  testing::set_text(f(), app::names::kMpfPersonid, "2");
  ASSERT_EQ(add(f()), err::kNone);
  EXPECT_EQ(link_of(2), 3u);
  EXPECT_EQ(read_note(2), std::string(300, 'x') + std::string(190, ' '));
}

// Damaged chains and free lists are errors, never a hang or a read out of
// bounds; a write that meets one changes nothing.
TEST_F(MemoTest, DamagedChainsAreErrors) {
  add_person("1", std::string(300, 'x'));  // blocks 1 -> 2
  add_person("2", "short");                // block 3
  ASSERT_EQ(close(f()), err::kNone);
  const B good = memo_bytes();
  std::vector<std::pair<std::string, B>> files;
  for (const std::string& name : env.mem().file_names()) files.emplace_back(name, bytes_of(env.mem(), name));
  auto install = [&](auto change) {
    for (const auto& [name, bytes] : files) env.mem().add_file(name, bytes);
    B b = good;
    change(b);
    env.mem().add_file(kMemo, b);
    EXPECT_EQ(open(f()), err::kNone);
    return b;
  };

  {
    SCOPED_TRACE("chain that loops");
    const B b = install([](B& m) { codec::store_u32(m, memofmt::block_offset(2), 1); });
    // The buffer's length ends the read after two blocks.
    EXPECT_EQ(get(f(), RecordNumber{1}), err::kNone);
    // Writing a changed memo walks the whole old chain.
    const B data = bytes_of(env.mem(), kData);
    note().assign(490, 'n');
    EXPECT_EQ(put(f()), err::kInvalidMemoFile);
    EXPECT_EQ(bytes_of(env.mem(), kData), data);
    EXPECT_EQ(memo_bytes(), b);
    // The record can still be deleted; its blocks stay off the free list.
    ASSERT_EQ(get(f(), RecordNumber{1}), err::kNone);
    EXPECT_EQ(erase(f()), err::kNone);
    EXPECT_EQ(records(f()), 1u);
    EXPECT_EQ(free_head(), 0u);
    ASSERT_EQ(close(f()), err::kNone);
  }
  {
    SCOPED_TRACE("chain leaving the file");
    const B b = install([](B& m) { codec::store_u32(m, memofmt::block_offset(1), 99); });
    // The record is still read and current, its note blank, the error
    // posted; a PUT of it cannot replace the note it could not read.
    EXPECT_EQ(get(f(), RecordNumber{1}), err::kInvalidMemoFile);
    EXPECT_EQ(pointer(f()), 1u);
    EXPECT_EQ(field(f(), "MPF:PERSONID").trimmed(), "1");
    EXPECT_EQ(note(), std::string(490, ' '));
    const B data = bytes_of(env.mem(), kData);
    EXPECT_EQ(put(f()), err::kInvalidMemoFile);
    ASSERT_EQ(get(f(), RecordNumber{1}), err::kInvalidMemoFile);
    note().assign(490, 'n');
    EXPECT_EQ(put(f()), err::kInvalidMemoFile);
    EXPECT_EQ(bytes_of(env.mem(), kData), data);
    EXPECT_EQ(memo_bytes(), b);
    EXPECT_EQ(get(f(), RecordNumber{2}), err::kNone);
    ASSERT_EQ(close(f()), err::kNone);
  }
  {
    SCOPED_TRACE("free list that loops");
    const B b = install([](B& m) {
      codec::store_u32(m, memofmt::kHdrFreeHead, 3);
      codec::store_u32(m, memofmt::block_offset(3), 3);
    });
    testing::person("Jones", "Bo", "9", std::string(490, 'k'));
    EXPECT_EQ(add(f()), err::kInvalidMemoFile);
    EXPECT_EQ(records(f()), 2u);
    EXPECT_EQ(memo_bytes(), b);
  }
}

}  // namespace
}  // namespace vtl::store
