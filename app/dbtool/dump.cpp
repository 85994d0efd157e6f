// `db dump`: every live record with its memo, in record order or in the
// order of a key, as JSON lines or CSV.
#include <ostream>

#include "app/dbtool/commands.h"
#include "app/dbtool/csv.h"
#include "app/dbtool/record_text.h"
#include "app/dbtool/tool_support.h"
#include "runtime/fs/file_services.h"
#include "store/driver.h"

namespace vtl::dbtool {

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
  if (format == Format::Csv) {
    std::vector<std::string> names;
    for (const Column& c : columns) names.push_back(c.name);
    out << csv_row(names) << "\r\n";
  }

  store::ErrorCode e = key ? store::set_key_order(*decl, *key) : store::set_record_order(*decl);
  int status = kExitOk;
  std::vector<std::string> cells;
  store::RecordNumber last = 0;
  while (e == store::err::kNone) {
    e = store::next(*decl);
    if (e != store::err::kNone) break;
    last = store::pointer(*decl);
    const std::string_view memo = decl->memo() ? std::string_view(decl->memo()->buffer) : "";
    auto report = [&](const Column& c, const std::string& problem) {
      if (problem.empty()) return;
      err << data_path(*decl) << ": record " << last << ": " << c.name << ": " << problem
          << "; written as null\n";
      status = kExitFound;
    };
    if (format == Format::Csv) {
      cells.resize(columns.size());
      for (std::size_t i = 0; i < columns.size(); ++i) {
        CellText cell = text_cell(columns[i], decl->record, memo);
        report(columns[i], cell.problem);
        if (cell.nul) {
          err << data_path(*decl) << ": record " << last << ": " << columns[i].name
              << ": a NUL byte, which CSV cannot hold; written as a blank\n";
          status = kExitFound;
        }
        cells[i] = std::move(cell.text);
      }
      out << csv_row(cells) << "\r\n";
      continue;
    }
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    for (const Column& c : columns) {
      CellOut cell = json_cell(c, decl->record, memo);
      report(c, cell.problem);
      object[c.name] = std::move(cell.json);
    }
    out << object.dump() << '\n';
  }
  if (e != store::err::kRecordNotAvailable) {
    err << data_path(*decl) << ": reading stopped after record " << last << ": "
        << error_text(e) << '\n';
    return kExitFailed;
  }
  out.flush();
  if (!out) {
    err << "cannot write the output\n";
    return kExitFailed;
  }
  return status;
}

}  // namespace vtl::dbtool
