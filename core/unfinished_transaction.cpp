/*
 * Looks in the data directory for what an unfinished transaction left and starts the recovery only
 * when the inspection finds something; both steps get the same list of paths, made from all
 * declarations.
 */
#include "core/unfinished_transaction.h"

#include "core/dictionary.h"
#include "store/file_names.h"
#include "store/share/transaction_log.h"

namespace vtl::app {

std::vector<std::string> data_set_paths() {
  std::vector<std::string> out;
  for (store::FileDeclaration* decl : all_files()) out.push_back(store::data_file_path(*decl).path);
  return out;
}

store::ErrorCode recover_unfinished_transaction() {
  const std::vector<std::string> paths = data_set_paths();
  if (!store::txlog::inspect_folder(store::data_directory(), paths)) return store::err::kNone;
  return store::txlog::recover_folder(store::data_directory(), paths);
}

}  // namespace vtl::app
