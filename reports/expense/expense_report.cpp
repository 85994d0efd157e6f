#include "reports/expense/expense_report.h"

#include "core/dictionary.h"
#include "runtime/report/cells.h"
#include "runtime/screen/picture.h"
#include "runtime/types/fixed_string.h"
#include "store/driver.h"
#include "store/fields.h"
#include "store/keys/key_encoding.h"

namespace vtl::reports {

namespace {

namespace n = app::names;

}  // namespace

ExpenseReport::ExpenseReport(Selection selection)
    : sel_(std::move(selection)), money_(*screen::Picture::parse("n9.2")) {
  // Built in the body, when all members exist: the layout keeps references to sel_ and
  // total_text_, so neither may move while the engine lives.
  engine_ = std::make_unique<rt::report::Report>(expense_layout(sel_, total_text_));
}

ExpenseReport::~ExpenseReport() = default;

Outcome ExpenseReport::run(const std::function<bool()>& after_entry) {
  store::FileDeclaration& history = app::medhistory();
  Outcome o;
  total_ = rt::Decimal::from_units(0, 2);
  total_text_.assign(9, ' ');

  // Where the reading starts: the first entry of the key, or the chosen
  // category or member (the key's other components blank).
  store::clear_record(history);
  store::ErrorCode e = store::err::kNone;
  switch (sel_.kind) {
    case ReportKind::all:
    case ReportKind::both:
      // Date order: from the first entry of the start date.
      store::field(history, n::kMhfDate).set_long(sel_.start);
      e = store::set_key_order_by_value(history, app::key(n::kMhfDateorder));
      break;
    case ReportKind::category:
      store::field(history, n::kMhfMedcategory).set_string(sel_.category);
      e = store::set_key_order_by_value(history, app::key(n::kMhfCategoryorder));
      break;
    case ReportKind::person:
      store::field(history, n::kMhfPersonid).set_string(sel_.person_id);
      e = store::set_key_order_by_value(history, app::key(n::kMhfPersidorder));
      break;
  }
  if (e != store::err::kNone) {
    o.error = store::error_box_text();
    return o;
  }

  const store::FieldRef f_cat = store::field(history, n::kMhfMedcategory);
  const store::FieldRef f_pid = store::field(history, n::kMhfPersonid);
  const store::FieldRef f_date = store::field(history, n::kMhfDate);
  const store::FieldRef f_cost = store::field(history, n::kMhfCost);
  for (;;) {
    if (const store::ErrorCode r = store::next(history); r != store::err::kNone) {
      // The end of the file ends the report; any other failure is told.
      if (r != store::err::kRecordNotAvailable) o.error = store::error_box_text();
      break;
    }
    const std::string_view cat = f_cat.text();
    const std::string_view pid = f_pid.text();
    if (sel_.kind == ReportKind::category && !store::same_in_nocase_key(cat, sel_.category)) break;
    if (sel_.kind == ReportKind::person && !store::same_in_nocase_key(pid, sel_.person_id)) break;
    const std::int32_t date = f_date.get_long();
    // In date order nothing after the end date can pass.
    if (date > sel_.end && (sel_.kind == ReportKind::all || sel_.kind == ReportKind::both)) break;
    if (date < sel_.start || date > sel_.end) continue;
    // Letter-case variants of the chosen values are the same value, as the
    // keys, the category and member reports, the rename and the restricted
    // delete hold them, so the four reports' totals agree.
    if (sel_.kind == ReportKind::both &&
        (!store::same_in_nocase_key(cat, sel_.category) || !store::same_in_nocase_key(pid, sel_.person_id)))
      continue;

    if (const auto cost = f_cost.get_decimal()) {
      if (auto sum = rt::add(total_, *cost)) total_ = *sum;
    } else {
      ++o.damaged_costs;
    }
    total_text_.resize(9);
    rt::report::put_number(money_, total_, std::span<char>(total_text_.data(), 9));
    if (!engine_->print(kEntryBlock)) {
      o.error = engine_->error();
      o.total = total_;
      return o;
    }
    ++o.entries;
    if (after_entry && !after_entry()) {
      o.stopped = true;
      o.total = total_;
      return o;
    }
  }
  o.total = total_;
  if (!o.error.empty()) return o;
  if (!engine_->print(kTotalsBlock)) {
    o.error = engine_->error();
    return o;
  }
  o.finished = true;
  return o;
}

}  // namespace vtl::reports
