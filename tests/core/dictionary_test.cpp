/*
 * Pins the declarations of the three data files to written-out tables: labels, paths, record
 * lengths, fields, keys and memo. The tests go from the file as a whole to its fields and their
 * byte offsets, then to the keys, which refer to fields by position, and to the lookups by name.
 * The last two work on the record buffer of the history declaration itself. That buffer is shared,
 * so each of them first writes the bytes it goes on to check.
 */
#include "core/dictionary.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "store/fields.h"
#include "store/file_names.h"

namespace vtl::app {
namespace {

using store::FieldType;
using store::FileDeclaration;

TEST(Dictionary, FilesComeInOrderWithTheirNamesAndAttributes) {
  struct Expect {
    std::string_view label, path;
    std::uint16_t length;
    std::size_t fields, keys, memos;
  };
  const Expect expected[] = {
      {"MEDCATEGORY", "MEDCATEG.DAT", 18, 1, 1, 0},
      {"MEDHISTORY", "MEDHISTO.DAT", 312, 6, 3, 0},
      {"MEDPERSON", "MEDPERSO.DAT", 224, 17, 2, 1},
  };
  ASSERT_EQ(all_files().size(), 3u);
  // Addresses are compared, so the list must hold the very objects the accessor functions return,
  // not equal copies.
  EXPECT_EQ(all_files()[0], &medcategory());
  EXPECT_EQ(all_files()[1], &medhistory());
  EXPECT_EQ(all_files()[2], &medperson());
  for (std::size_t i = 0; i < 3; ++i) {
    const FileDeclaration& f = *all_files()[i];
    const Expect& e = expected[i];
    EXPECT_GT(f.label_length, 0) << e.label;
    EXPECT_EQ(f.label_text(), e.label);
    EXPECT_EQ(store::data_file_path(f).path, e.path);
    EXPECT_EQ(f.attributes, store::fileattr::kCreate) << e.label;
    EXPECT_TRUE(f.options.empty());
    EXPECT_TRUE(f.owner.empty());
    EXPECT_EQ(f.record_length, e.length);
    // The buffer has to match the declared length, since the fields are read and written at
    // offsets inside it.
    EXPECT_EQ(f.record.size(), e.length) << e.label;
    EXPECT_EQ(f.fields.size(), e.fields) << e.label;
    EXPECT_EQ(f.keys.size(), e.keys) << e.label;
    EXPECT_EQ(f.memos.size(), e.memos) << e.label;
    // No file has been opened by these tests, so the declaration must not carry an open state.
    EXPECT_EQ(f.open_state, nullptr);
  }
  const store::MemoDeclaration* memo = medperson().memo();
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->name, "MPF:MEDNOTE");
  EXPECT_EQ(memo->length, 490);
  EXPECT_EQ(memo->kind, 1);
}

TEST(Dictionary, FieldsTileEachRecordExactly) {
  for (const FileDeclaration* f : all_files()) {
    // Running end of the fields seen so far. A field that starts later leaves a gap and one that
    // starts earlier overlaps; the last must end exactly at the record length.
    std::uint32_t at = 0;
    for (const store::FieldDescriptor& d : f->fields) {
      EXPECT_EQ(d.offset, at) << d.name;
      at += d.size;
      const auto prefix = std::string(d.name.substr(0, 4));
      EXPECT_TRUE(prefix == "MCF:" || prefix == "MHF:" || prefix == "MPF:") << d.name;
    }
    EXPECT_EQ(at, f->record_length) << f->label_text();
  }
}

TEST(Dictionary, TypesPlacesAndPatterns) {
  // Only STRING, LONG and DECIMAL occur; these are the non-STRING fields and
  // the fields with a storage pattern.
  struct Special {
    std::string_view name;
    FieldType type;
    std::uint16_t size;
    std::uint8_t places;
    std::string_view pattern;
  };
  const Special specials[] = {
      {"MHF:DATE", FieldType::Long, 4, 0, ""},
      {"MHF:COST", FieldType::Decimal, 5, 2, ""},
      {"MPF:DOB", FieldType::Long, 4, 0, ""},
      {"MPF:PERSSN", FieldType::String, 11, 0, "P###-##-####P"},
      {"MPF:EMERGENCYTX1", FieldType::String, 13, 0, "P(###)###-####P"},
      {"MPF:EMERGENCYTX2", FieldType::String, 13, 0, "P(###)###-####P"},
  };
  int strings = 0;
  for (const FileDeclaration* f : all_files()) {
    for (const store::FieldDescriptor& d : f->fields) {
      const Special* s = nullptr;
      for (const Special& sp : specials)
        if (sp.name == d.name) s = &sp;
      // A field that is not in the table must be a STRING without a pattern, so a new field of
      // another type fails here until it is listed.
      if (s == nullptr) {
        EXPECT_EQ(d.type, FieldType::String) << d.name;
        EXPECT_TRUE(d.pattern.empty()) << d.name;
        ++strings;
        continue;
      }
      EXPECT_EQ(d.type, s->type) << d.name;
      EXPECT_EQ(d.size, s->size) << d.name;
      EXPECT_EQ(d.places, s->places) << d.name;
      EXPECT_EQ(d.pattern, s->pattern) << d.name;
    }
  }
  // The fields less the listed ones: 1 in MEDCATEGORY, 6 - 2 = 4 in MEDHISTORY and 17 - 4 = 13 in
  // MEDPERSON. The count also shows that no listed name is misspelt, since its field would then be
  // counted as a plain one.
  EXPECT_EQ(strings, 1 + 4 + 13);  // plain STRING fields of the three files
}

// Components named through the layout, so a wrong position shows as a name.
std::vector<std::string_view> component_names(const FileDeclaration& f, const store::KeyDeclaration& k) {
  std::vector<std::string_view> names;
  for (std::uint16_t pos : k.components) {
    // Positions count from 1, so 0 and anything past the last field are invalid. They become a
    // marker text, which fails the comparison by name without indexing outside the fields.
    if (pos == 0 || pos > f.fields.size()) {
      names.push_back("<bad position>");
      continue;
    }
    names.push_back(f.fields[pos - 1].name);
  }
  return names;
}

TEST(Dictionary, KeysHaveTheirComponentsAndAttributesInOrder) {
  using V = std::vector<std::string_view>;
  struct Expect {
    FileDeclaration* file;
    std::size_t index;
    std::string_view name;
    std::uint16_t attributes;
    V components;
  };
  const Expect expected[] = {
      {&medcategory(), 0, "MCF:MEDCATORDER", 0x0004, V{"MCF:MEDCAT"}},
      {&medhistory(), 0, "MHF:PERSIDORDER", 0x0005, V{"MHF:PERSONID", "MHF:DATE"}},
      {&medhistory(), 1, "MHF:DATEORDER", 0x0005, V{"MHF:DATE", "MHF:MEDCATEGORY"}},
      {&medhistory(), 2, "MHF:CATEGORYORDER", 0x0005,
       V{"MHF:MEDCATEGORY", "MHF:DATE", "MHF:PERSONID"}},
      {&medperson(), 0, "MPF:NAMEORDER", 0x0004, V{"MPF:LASTNAME", "MPF:FIRSTNAME", "MPF:PERSONID"}},
      {&medperson(), 1, "MPF:NUMBERORDER", 0x0004, V{"MPF:PERSONID"}},
  };
  for (const Expect& e : expected) {
    const store::KeyDeclaration& k = e.file->keys[e.index];
    EXPECT_EQ(k.name, e.name);
    EXPECT_EQ(k.attributes, e.attributes) << e.name;
    EXPECT_EQ(component_names(*e.file, k), e.components) << e.name;
    EXPECT_EQ(k.state, nullptr);
    // The lookup must return the declaration's own key, not a copy.
    EXPECT_EQ(&key(e.name), &k) << e.name;
  }
  // Key names are found in any letter case; an unknown name throws, whereas an unknown file label
  // below gives a null pointer.
  EXPECT_EQ(&key("mpf:nameorder"), &medperson().keys[0]);
  EXPECT_THROW(key("MPF:NOSUCHKEY"), std::logic_error);
}

TEST(Dictionary, DeclarationsAreFoundByLabel) {
  EXPECT_EQ(declaration_by_label("MEDHISTORY"), &medhistory());
  // Letter case and trailing blanks do not matter, but the label must be complete: "MEDHISTO", the
  // start of one and the stem of its file name, finds nothing.
  EXPECT_EQ(declaration_by_label("medperson  "), &medperson());
  EXPECT_EQ(declaration_by_label("MEDCATEGORY"), &medcategory());
  EXPECT_EQ(declaration_by_label("MEDHISTO"), nullptr);
  EXPECT_EQ(declaration_by_label(""), nullptr);
}

TEST(Dictionary, AClearedHistoryRecordIsBlankZeroAndZeroCost) {
  FileDeclaration& h = medhistory();
  // Filled with a pattern that is neither blank nor zero, so a byte that clear_record leaves alone
  // shows up in the checks.
  std::fill(h.record.begin(), h.record.end(), std::uint8_t{0xAA});
  store::clear_record(h);
  for (std::string_view name : {names::kMhfPersonid, names::kMhfMedcategory, names::kMhfWhat,
                                names::kMhfNotes}) {
    const auto f = store::field_view(h, name);
    EXPECT_EQ(f.text(), std::string(f.descriptor().size, ' ')) << name;
  }
  EXPECT_EQ(store::field_view(h, names::kMhfDate).get_long(), 0);
  const auto cost = store::field_view(h, names::kMhfCost);
  // Zero is five zero bytes in packed form, and the second check makes sure these bytes also read
  // back as a valid decimal.
  EXPECT_EQ(std::vector<std::uint8_t>(cost.bytes().begin(), cost.bytes().end()),
            std::vector<std::uint8_t>(5, 0x00));
  ASSERT_TRUE(cost.get_decimal().ok());
  EXPECT_TRUE(cost.get_decimal()->is_zero());
}

TEST(Dictionary, CostIsStoredAsPackedDecimal) {
  FileDeclaration& h = medhistory();
  auto cost = store::field(h, names::kMhfCost);
  ASSERT_EQ(cost.set_decimal(rt::parse_decimal("1234567.89").value), rt::DecimalStatus::Ok);
  // Two digits to a byte, with the decimal point not stored: 1234567.89 has nine digits, so a
  // leading 0 fills the ten places as 01 23 45 67 89. The field takes bytes 67 to 71 of the
  // record; the end of the range is exclusive.
  EXPECT_EQ(std::vector<std::uint8_t>(h.record.begin() + 67, h.record.begin() + 72),
            (std::vector<std::uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89}));
}

}  // namespace
}  // namespace vtl::app
