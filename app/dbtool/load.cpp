// `db load`: records from JSON lines or CSV on the input, each ADDed to the
// file (created when missing). A row with anything wrong in it is refused as
// a whole, with the line and the field named, and the next row is tried; the
// rows before and after it are added.
//
// The rows are ADDed under STREAM, committed once at the end. Into a file
// that holds no record and whose keys all take duplicates the store then
// writes the records alone and builds the keys once at the FLUSH, sorting
// instead of inserting row by row; the records, key entries and messages are
// the same as on the row-by-row path. A stop before the FLUSH is through
// leaves the stale-keys marker, which OPEN reports and repair mends.
#include <algorithm>
#include <istream>
#include <ostream>
#include <set>

#include "app/dbtool/commands.h"
#include "runtime/types/csv.h"
#include "app/dbtool/record_text.h"
#include "runtime/types/shown_text.h"
#include "runtime/types/text.h"
#include "app/dbtool/tool_support.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/keys/key_marker.h"

namespace vtl::dbtool {

namespace {

class Loader {
 public:
  Loader(store::FileDeclaration& decl, std::ostream& err)
      : decl_(decl), err_(err), columns_(columns_of(decl)) {}

  const std::vector<Column>& columns() const { return columns_; }

  // Starts a row: every field blank, the memo blank.
  void begin_row() {
    store::clear_record(decl_);
    if (store::MemoDeclaration* m = decl_.memo()) m->buffer.assign(m->length, ' ');
  }
  // Sets one value; false (after refusing the row) when it is bad.
  bool set_json(std::size_t line, const Column& c, const nlohmann::json& value) {
    return check(line, c, set_from_json(c, value, decl_.record, memo()));
  }
  bool set_text(std::size_t line, const Column& c, std::string_view text) {
    return check(line, c, set_from_text(c, text, decl_.record, memo()));
  }

  void refuse(std::size_t line, std::string_view field, std::string_view why) {
    err_ << "line " << line << ": ";
    // The field may be a name from the input; the reasons quote what they
    // show of a value through rt::quoted(), so control bytes never go out raw.
    if (!field.empty()) err_ << rt::shown(field) << ": ";
    err_ << why << "; row not added\n";
    ++refused_;
  }

  // Adds the row; false when the load cannot go on.
  bool add(std::size_t line) {
    const store::ErrorCode e = store::add(decl_);
    if (e == store::err::kNone) {
      ++added_;
      return true;
    }
    if (e == store::err::kCreatesDuplicateKey) {
      store::KeyDeclaration* k = duplicate_in();
      refuse(line, k ? fields_of(*k) : std::string(),
             "another record has the same value in " +
                 (k ? "the key " + std::string(k->name) : std::string("a key without duplicates")));
      return true;
    }
    err_ << "line " << line << ": cannot add: " << error_text(e) << "; loading stopped\n";
    failed_ = true;
    return false;
  }

  std::size_t added() const { return added_; }
  std::size_t refused() const { return refused_; }
  bool failed() const { return failed_; }

 private:
  std::string& memo() { return decl_.memo() ? decl_.memo()->buffer : no_memo_; }

  bool check(std::size_t line, const Column& c, const std::string& why) {
    if (why.empty()) return true;
    refuse(line, c.name, why);
    return false;
  }

  // The key without duplicates that refused the row, found by asking each.
  // GET of record 0 first leaves no current record, so that the record
  // last added is not taken for the row itself and passed over.
  store::KeyDeclaration* duplicate_in() {
    std::vector<std::uint8_t> row(decl_.record.begin(), decl_.record.end());
    store::get(decl_, store::RecordNumber{0});
    std::copy(row.begin(), row.end(), decl_.record.begin());
    for (store::KeyDeclaration& k : decl_.keys)
      if ((k.attributes & store::keyattr::kDup) == 0 && store::duplicate(decl_, k)) return &k;
    return nullptr;
  }
  std::string fields_of(const store::KeyDeclaration& k) const {
    std::string names;
    for (std::uint16_t pos : k.components) {
      if (pos == 0 || pos > decl_.fields.size()) continue;
      if (!names.empty()) names += ", ";
      names += decl_.fields[pos - 1].name;
    }
    return names;
  }

  store::FileDeclaration& decl_;
  std::ostream& err_;
  std::vector<Column> columns_;
  std::string no_memo_;
  std::size_t added_ = 0;
  std::size_t refused_ = 0;
  bool failed_ = false;
};

// A UTF-8 byte order mark, as some spreadsheet programs write first.
void skip_byte_order_mark(std::istream& in) {
  static constexpr char kMark[] = "\xEF\xBB\xBF";
  for (int i = 0; i < 3; ++i) {
    if (in.peek() != static_cast<unsigned char>(kMark[i])) {
      // Put back what matched so far (a text cannot start with a partial mark
      // and still be valid UTF-8, but nothing read is dropped).
      for (int j = i - 1; j >= 0; --j) in.putback(kMark[j]);
      return;
    }
    in.get();
  }
}

bool blank_line(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

// A row of JSON lines is one flat object of at most a few kilobytes; these
// bounds keep a line of any size or nesting from costing more than a little
// memory, or the stack.
constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;
constexpr int kMaxDepth = 16;

// Reads one line without its line feed into text; false at the end of the
// input. Of a longer line only the first kMaxLineBytes are kept, the rest
// is skipped and too_long is set.
bool read_line(std::istream& in, std::string& text, bool& too_long) {
  text.clear();
  too_long = false;
  std::streambuf* buf = in.rdbuf();
  if (buf == nullptr) return false;
  bool any = false;
  for (;;) {
    const int ch = buf->sbumpc();
    if (ch == std::char_traits<char>::eof()) {
      in.setstate(std::ios::eofbit);
      return any;
    }
    any = true;
    if (ch == '\n') return true;
    if (text.size() < kMaxLineBytes) {
      text.push_back(static_cast<char>(ch));
    } else {
      too_long = true;
    }
  }
}

// The deepest nesting of arrays and objects in a JSON text (outside its
// strings), counted without parsing, so that a deep value is refused
// before the parser meets it.
int nesting(std::string_view text) {
  int depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') deepest = std::max(deepest, ++depth);
    else if (c == ']' || c == '}') --depth;
  }
  return deepest;
}

void load_jsonl(Loader& loader, std::istream& in) {
  std::string text;
  std::size_t line = 0;
  bool too_long = false;
  while (read_line(in, text, too_long)) {
    ++line;
    if (too_long) {
      loader.refuse(line, "", "longer than " + std::to_string(kMaxLineBytes) + " bytes");
      continue;
    }
    if (blank_line(text)) continue;
    if (text.find('\0') != std::string::npos) {
      loader.refuse(line, "", "a NUL byte in the line");
      continue;
    }
    if (nesting(text) > kMaxDepth) {
      loader.refuse(line, "", "values nested more than " + std::to_string(kMaxDepth) + " deep");
      continue;
    }
    // A member named twice (in any letter case) would silently lose one of
    // its values.
    std::set<std::string> names;
    std::string twice;
    const auto members = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
      if (depth == 1 && event == nlohmann::json::parse_event_t::key && twice.empty()) {
        const std::string& name = parsed.get_ref<const std::string&>();
        if (!names.insert(rt::ascii_upper(name)).second) twice = name;
      }
      return true;
    };
    const nlohmann::json row = nlohmann::json::parse(text, members, false);
    if (row.is_discarded()) {
      loader.refuse(line, "", "not valid JSON");
      continue;
    }
    if (!twice.empty()) {
      loader.refuse(line, twice, "given twice (names are compared without regard to letter case)");
      continue;
    }
    if (!row.is_object()) {
      loader.refuse(line, "", "not a JSON object");
      continue;
    }
    loader.begin_row();
    bool good = true;
    for (const auto& [name, value] : row.items()) {
      const Column* c = find_column(loader.columns(), name);
      if (c == nullptr) {
        loader.refuse(line, name, "unknown field");
        good = false;
        break;
      }
      if (!loader.set_json(line, *c, value)) {
        good = false;
        break;
      }
    }
    if (good && !loader.add(line)) return;
  }
}

// False when the header cannot be used (then no row is read).
bool load_csv(Loader& loader, std::istream& in, std::ostream& err) {
  rt::CsvReader reader(in);
  std::optional<rt::CsvReader::Row> header = reader.next();
  if (!header) return true;  // no input at all: nothing to add
  if (!reader.error().empty()) {
    err << "line " << header->line << ": " << reader.error() << "; nothing loaded\n";
    return false;
  }
  std::vector<const Column*> order;
  std::set<const Column*> seen;
  for (const std::string& name : header->fields) {
    const Column* c = find_column(loader.columns(), name);
    if (c == nullptr) {
      err << "line " << header->line << ": " << rt::shown(name) << ": unknown field; nothing loaded\n";
      return false;
    }
    if (!seen.insert(c).second) {
      err << "line " << header->line << ": " << c->name << ": named twice; nothing loaded\n";
      return false;
    }
    order.push_back(c);
  }
  while (std::optional<rt::CsvReader::Row> row = reader.next()) {
    if (row->fields.size() == 1 && blank_line(row->fields[0])) continue;
    if (!reader.error().empty()) {
      loader.refuse(row->line, "", reader.error());
      continue;
    }
    if (row->fields.size() != order.size()) {
      loader.refuse(row->line, "",
                    std::to_string(row->fields.size()) + " values for " +
                        std::to_string(order.size()) + " fields");
      continue;
    }
    loader.begin_row();
    bool good = true;
    for (std::size_t i = 0; i < order.size() && good; ++i)
      good = loader.set_text(row->line, *order[i], row->fields[i]);
    if (good && !loader.add(row->line)) break;
  }
  return true;
}

}  // namespace

int load_command(const std::string& dir, const std::string& file, Format format, std::istream& in,
                 std::ostream& out, std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  store::FileDeclaration* decl = find_file(file, err);
  if (decl == nullptr) return kExitFailed;

  store::ErrorCode e = store::open(*decl);
  if (e == store::err::kFileNotFound) {
    if (store::ErrorCode c = store::create(*decl)) {
      err << data_path(*decl) << ": cannot create: " << error_text(c) << '\n';
      return kExitFailed;
    }
    out << "created " << data_path(*decl) << '\n';
    e = store::open(*decl);
  }
  if (e != store::err::kNone) {
    err << data_path(*decl) << ": cannot open: " << error_text(e) << '\n';
    err << open_advice(e, dir, decl->label_text());
    return kExitFailed;
  }
  CloseOnExit closer(*decl);
  // One commit at the end instead of one per record.
  store::stream(*decl);

  Loader loader(*decl, err);
  skip_byte_order_mark(in);
  bool header_ok = true;
  if (format == Format::Csv) {
    header_ok = load_csv(loader, in, err);
  } else {
    load_jsonl(loader, in);
  }
  // The FLUSH writes what is held, builds the keys where the store left them
  // to the end, and commits every file.
  const store::ErrorCode f = store::flush(*decl);
  if (f != store::err::kNone) {
    err << data_path(*decl) << ": cannot commit the added records to disk: " << error_text(f) << '\n';
    if (store::key_marker_present(data_path(*decl)))
      err << open_advice(store::err::kKeyFileMustBeRebuilt, dir, decl->label_text());
    return kExitFailed;
  }
  if (in.bad()) {
    err << "cannot read the input\n";
    return kExitFailed;
  }
  out << "added " << loader.added() << " record" << (loader.added() == 1 ? "" : "s") << " to "
      << data_path(*decl);
  if (loader.refused() > 0) out << ", refused " << loader.refused();
  out << '\n';
  if (!header_ok || loader.failed()) return kExitFailed;
  return loader.refused() > 0 ? kExitFound : kExitOk;
}

}  // namespace vtl::dbtool
