/*
 * Brings the program's shared state to a known start before a screen test and again after it, and
 * fills and reads the data files through the store. Tests call open_empty first, because the other
 * file helpers work on a file that is already open. Records are built in the file's single record
 * buffer and then added.
 */
#include "tests/ui/support/ui_fixture.h"

#include <string>

#include "core/dictionary.h"
#include "core/globals.h"
#include "store/driver.h"
#include "store/errors.h"
#include "store/fields.h"
#include "ui/list/list_engine.h"

namespace vtl::ui::testing {

UiTest::UiTest() {
  initialize_list_module();
  app::initialize_globals();
  store::clear_error();
  console_.blank(0x07);
}

UiTest::~UiTest() {
  // Runs before the members are destroyed, so files are closed while the in-memory file system
  // still exists.
  for (store::FileDeclaration* f : app::all_files())
    if (store::is_open(*f)) store::close(*f);
  app::initialize_globals();
  initialize_list_module();
  store::clear_error();
}

// A failed ASSERT leaves this helper only; the calling test carries on.
void UiTest::open_empty(store::FileDeclaration& file) {
  ASSERT_EQ(store::create(file), 0) << store::error_message();
  ASSERT_EQ(store::open(file), 0) << store::error_message();
}

void UiTest::add_categories(const std::vector<std::string>& names) {
  store::FileDeclaration& f = app::medcategory();
  for (const std::string& name : names) {
    store::clear_record(f);
    store::field(f, app::names::kMcfMedcat).set_string(name);
    ASSERT_EQ(store::add(f), 0) << name << ": " << store::error_message();
  }
}

void UiTest::add_member(std::string_view last, std::string_view first, std::string_view id,
                        std::int32_t dob) {
  namespace n = app::names;
  store::FileDeclaration& f = app::medperson();
  store::clear_record(f);
  f.memo()->buffer.assign(f.memo()->length, ' ');
  store::field(f, n::kMpfLastname).set_string(last);
  store::field(f, n::kMpfFirstname).set_string(first);
  store::field(f, n::kMpfPersonid).set_string(id);
  store::field(f, n::kMpfDob).set_long(dob);
  ASSERT_EQ(store::add(f), 0) << last << ": " << store::error_message();
}

std::vector<std::string> UiTest::stored_categories() {
  store::FileDeclaration& f = app::medcategory();
  std::vector<std::string> out;
  // The result follows the key, not the order of adding.
  store::set_key_order(f, app::key(app::names::kMcfMedcatorder));
  while (store::next(f) == 0) out.push_back(store::field(f, app::names::kMcfMedcat).trimmed());
  return out;
}

void UiTest::look(screen::Snapshot& into) {
  // The step keeps a reference, so the snapshot must outlive the backend's run.
  vb_.then([this, &into] { into = vb_.snapshot(); });
}

std::vector<std::string> numbered(std::string_view prefix, int count) {
  std::vector<std::string> out;
  for (int i = 1; i <= count; ++i) {
    // The zero makes text order match number order up to 99: "Cat 02" sorts before "Cat 10".
    out.push_back(std::string(prefix) + (i < 10 ? "0" : "") + std::to_string(i));
  }
  return out;
}

}  // namespace vtl::ui::testing
