// The values of one record as the data tool writes and reads them: one
// column per field of the layout in declaration order (groups are left out,
// their members stand for them), then the memo. Texts are code page 437 on
// disk and UTF-8 outside, without their trailing blanks; day numbers are ISO
// dates ("1994-05-01", null or an empty cell for no date); DECIMAL fields are
// exact decimal text ("12.50"). A memo is what the store keeps of it (no
// trailing white space): text, or for a memo of raw bytes hex digit pairs
// separated by blanks ("00 FF 41").
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "store/declarations.h"

namespace vtl::dbtool {

struct Column {
  std::string name;                               // "MPF:LASTNAME", "MPF:MEDNOTE"
  const store::FieldDescriptor* field = nullptr;  // nullptr for the memo
  const store::MemoDeclaration* memo = nullptr;   // the memo's declaration
};

std::vector<Column> columns_of(const store::FileDeclaration& decl);
// The column of that name (case-insensitive), or nullptr.
const Column* find_column(const std::vector<Column>& columns, std::string_view name);

// A value read from a record. When the stored bytes cannot be shown (damaged
// packed decimal digits), `problem` says why and the value is null.
struct CellOut {
  nlohmann::ordered_json json;
  std::string problem;
};
CellOut json_cell(const Column& column, std::span<const std::uint8_t> record,
                  std::string_view memo);
// The same value as CSV text (null is the empty cell); control characters
// but tab and line breaks as the code page's pictures of them, which load
// back as the same bytes (but a NUL byte, whose picture is a blank).
std::string csv_text(const CellOut& cell);
// The CSV text of a value straight from the record, as csv_text(json_cell())
// gives it, without building a JSON value for the common field types.
struct CellText {
  std::string text;
  std::string problem;
  bool nul = false;  // the text held a NUL byte (written as a blank)
};
CellText text_cell(const Column& column, std::span<const std::uint8_t> record, std::string_view memo);

// Stores a value given in the JSON form, or in the CSV text form, into the
// record image (or the memo text, `memo` being the memo buffer of its full
// length). Returns an empty string on success, else what is wrong with the
// value; the record is then unspecified and must not be written.
std::string set_from_json(const Column& column, const nlohmann::json& value,
                          std::span<std::uint8_t> record, std::string& memo);
std::string set_from_text(const Column& column, std::string_view text,
                          std::span<std::uint8_t> record, std::string& memo);

}  // namespace vtl::dbtool
