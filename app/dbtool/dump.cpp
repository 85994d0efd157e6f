// `db dump`: every live record with its memo, in record order or in the
// order of a key, as JSON lines or CSV.
#include <algorithm>
#include <ostream>

#include "app/dbtool/commands.h"
#include "runtime/types/csv.h"
#include "app/dbtool/cell_writer.h"
#include "app/dbtool/chunked_output.h"
#include "app/dbtool/record_text.h"
#include "app/dbtool/tool_support.h"
#include "runtime/fs/file_services.h"
#include "store/driver.h"

namespace vtl::dbtool {

namespace {

// Shared by the check after each row and the one at the end, so a failed write gives the same
// message and status 2 in both places.
int cannot_write(std::ostream& err) {
  err << "cannot write the output\n";
  return kExitFailed;
}

}  // namespace

// Opens the file read-only, then builds each row directly in the output buffer: every column's
// CellWriter writes its cell in place, and a cell it declines is built as a string through
// record_text. Values that cannot be shown are reported and make the status 1, but the dump goes
// on; failures to open, read or write give 2.
int dump_command(const std::string& dir, const std::string& file,
                 const std::optional<std::string>& key_name, Format format, std::ostream& out,
                 std::ostream& err) {
  DataDirectory data_dir(dir);
  if (!data_dir.usable(err)) return kExitFailed;
  store::FileDeclaration* decl = find_file(file, err);
  if (decl == nullptr) return kExitFailed;
  store::KeyDeclaration* key = nullptr;
  if (key_name) {
    key = find_key(*decl, *key_name, err);
    if (key == nullptr) return kExitFailed;
  }

  // Read only, and nobody else may write while the dump runs.
  if (store::ErrorCode e = store::open(*decl, rt::mode::kRead | rt::mode::kDenyWrite)) {
    err << data_path(*decl) << ": cannot open: " << error_text(e) << '\n';
    err << open_advice(e, dir, decl->label_text());
    return kExitFailed;
  }
  CloseOnExit closer(*decl);

  const std::vector<Column> columns = columns_of(*decl);
  const bool csv = format == Format::Csv;
  // One writer per column for the whole dump, because a writer keeps state from row to row, such
  // as the last date it formatted.
  std::vector<CellWriter> writers;
  // What goes before each value: a comma, or in JSON the member's name
  // (`{"MHF:DATE":`).
  std::vector<std::string> before;
  // The most a row can take when every cell goes the fast way. Two CSV columns bounded at 10 and
  // 20 bytes give 4 + 10 + 1 + 20 = 35, the 1 being the comma.
  std::size_t row_bound = 4;  // "}\r\n" and the like
  for (std::size_t i = 0; i < columns.size(); ++i) {
    writers.emplace_back(columns[i], decl->record.size());
    std::string& b = before.emplace_back(i > 0 ? "," : csv ? "" : "{");
    if (!csv) b.append(nlohmann::json(columns[i].name).dump()).append(":");
    row_bound += before.back().size() + (csv ? writers.back().max_csv_bytes() : writers.back().max_json_bytes());
  }
  ChunkedOutput output(out);
  if (csv) {
    std::string header;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) header += ',';
      rt::append_csv_field(header, columns[i].name);
    }
    output.append(header + "\r\n");
  }

  // An error here skips the loop and is reported below it, as stopped after record 0.
  store::ErrorCode e = key ? store::set_key_order(*decl, *key) : store::set_record_order(*decl);
  int status = kExitOk;
  store::RecordNumber last = 0;
  std::string general;  // a cell the writers leave to record_text
  while (e == store::err::kNone) {
    e = store::next(*decl);
    if (e != store::err::kNone) break;
    last = store::pointer(*decl);
    const std::string_view memo = decl->memo() ? std::string_view(decl->memo()->buffer) : "";
    // Room for the whole row is taken at once, so the writers and the code below store without
    // checking. The pointer holds only until the next room() or append().
    char* p = output.room(row_bound);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const Column& c = columns[i];
      p = std::copy(before[i].begin(), before[i].end(), p);
      bool nul = false;
      char* end = csv ? writers[i].csv(p, decl->record, memo, nul) : writers[i].json(p, decl->record, memo);
      if (end != nullptr) {
        p = end;
      } else {
        std::string problem;
        general.clear();
        if (csv) {
          CellText cell = text_cell(c, decl->record, memo);
          rt::append_csv_field(general, cell.text);
          problem = std::move(cell.problem);
          nul = cell.nul;
        } else {
          CellOut cell = json_cell(c, decl->record, memo);
          general = cell.json.dump();
          problem = std::move(cell.problem);
        }
        // What the row holds so far must be committed before append(), which starts at the
        // committed end and would otherwise write over it. The general text is not counted in
        // row_bound, so full room is asked for again afterwards, and the old pointer may be stale
        // by then.
        output.commit(p);
        output.append(general);
        p = output.room(row_bound);
        if (!problem.empty()) {
          err << data_path(*decl) << ": record " << last << ": " << c.name << ": " << problem
              << "; written as null\n";
          status = kExitFound;
        }
      }
      // Set by either path for CSV; JSON leaves it false.
      if (nul) {
        err << data_path(*decl) << ": record " << last << ": " << c.name
            << ": a NUL byte, which CSV cannot hold; written as a blank\n";
        status = kExitFound;
      }
    }
    if (csv) {
      *p++ = '\r';
      *p++ = '\n';
    } else {
      // The opening brace normally comes with the first column's prefix, so a file without columns
      // needs it here to give "{}".
      if (columns.empty()) *p++ = '{';
      *p++ = '}';
      *p++ = '\n';
    }
    output.commit(p);
    // A refused chunk shows only once the buffer is written out, which can be many rows after the
    // row that was lost.
    if (!output.ok()) return cannot_write(err);
  }
  // Running out of records is the normal end of the loop; any other code means the dump is
  // incomplete.
  if (e != store::err::kRecordNotAvailable) {
    err << data_path(*decl) << ": reading stopped after record " << last << ": "
        << error_text(e) << '\n';
    // The rows read before the error still go out. The result is not needed, as the status is 2
    // either way.
    output.finish();
    return kExitFailed;
  }
  // The last rows may still be in the buffer, so a full disk can show up only here and turns the
  // status into 2.
  if (!output.finish()) return cannot_write(err);
  return status;
}

}  // namespace vtl::dbtool
