// secondpage and thirdpage: the second and third pages of the family member
// form.
#include <algorithm>
#include <array>

#include "core/dictionary.h"
#include "core/file_checks.h"
#include "runtime/screen/screen.h"
#include "ui/common/field_values.h"
#include "ui/person/person_screens.h"
#include "ui/person/persons.h"

namespace vtl::ui {

namespace {

namespace keys = screen::keys;
namespace n = app::names;

// What a page button does, and the four page buttons of a page with the
// button that Esc presses (the previous page).
constexpr int kToFirst = 1;
constexpr int kToPrevious = 2;
constexpr int kToNext = 3;
constexpr int kToLast = 4;

struct PageButton {
  int field;
  int how;  // kTo...
};
struct PageButtons {
  std::array<PageButton, 4> buttons;
  int esc_button;

  int first() const { return std::ranges::min(buttons, {}, &PageButton::field).field; }
  int last() const { return std::ranges::max(buttons, {}, &PageButton::field).field; }
  int action(int field) const {
    for (const PageButton& b : buttons)
      if (b.field == field) return b.how;
    return 0;
  }
};

int turn(int how, int page, int count) {
  switch (how) {
    case kToFirst: return 1;
    case kToPrevious: return page - 1;
    case kToNext: return page + 1 > count ? 1 : page + 1;
    default: return count;
  }
}

// The loop both pages share. The screen is bound and open.
void run_page(screen::Screen& scr, int request, std::uint8_t& page, std::uint8_t count,
              const PageButtons& b) {
  if (request == kRequestDelete) {
    scr.disable(1, scr.last_field());
    scr.enable(b.first(), b.last());
  }
  // F10 answers on every page as on the first: back to it, where the key
  // presses the OK button.
  scr.alert(keys::kF10);
  scr.display();
  if (request == kRequestVerify) {
    scr.select(1);
    scr.select(0);
  }
  for (;;) {
    if (scr.next_field() == 0) break;
    scr.accept();
    const int key = scr.console().key_code();
    const int completed = scr.completed();
    int how = 0;
    if (key == keys::kCtrlPgUp) {
      how = kToFirst;
    } else if (key == keys::kCtrlPgDn) {
      how = kToLast;
    } else if (key == keys::kF10) {
      page = 1;
      scr.console().push_key(keys::kF10);
      scr.select(1);
      scr.select(0);
      continue;
    } else if (key == keys::kEsc) {
      scr.select(b.esc_button);
      scr.console().push_key(keys::kEnter);
      continue;
    } else {
      how = b.action(completed);
    }
    if (how == 0) continue;
    page = static_cast<std::uint8_t>(turn(how, page, count));
    scr.select(1);
    scr.select(0);
  }
  scr.close();
}

}  // namespace

void secondpage(int request, std::uint8_t& page, std::uint8_t page_count, const ActionMessage& action) {
  namespace f = secondpage_fields;
  store::FileDeclaration& file = app::medperson();
  ActionMessage shown;
  std::uint8_t shown_page = 0;
  std::uint8_t shown_count = 0;
  screen::Screen scr(secondpage_screen());
  scr.bind(f::kPage, screen::byte_value(shown_page));
  scr.bind(f::kPageCount, screen::byte_value(shown_count));
  scr.bind(f::kAction, screen::text_value(shown));
  scr.bind(f::kVisionLeft, record_text(file, n::kMpfVisionlt));
  scr.bind(f::kVisionRight, record_text(file, n::kMpfVisionrt));
  scr.bind(f::kHearingLeft, record_text(file, n::kMpfHearleft));
  scr.bind(f::kHearingRight, record_text(file, n::kMpfHearingright));
  app::checkopen(file);
  shown = action;
  shown_page = page;
  shown_count = page_count;
  scr.open();
  run_page(scr, request, page, page_count,
           PageButtons{.buttons = {{{f::kFirstPage, kToFirst},
                                    {f::kPreviousPage, kToPrevious},
                                    {f::kNextPage, kToNext},
                                    {f::kLastPage, kToLast}}},
                       .esc_button = f::kPreviousPage});
}

void thirdpage(int request, std::uint8_t& page, std::uint8_t page_count, const ActionMessage& action) {
  namespace f = thirdpage_fields;
  store::FileDeclaration& file = app::medperson();
  ActionMessage shown;
  std::uint8_t shown_page = 0;
  std::uint8_t shown_count = 0;
  screen::Screen scr(thirdpage_screen());
  app::checkopen(file);
  scr.bind(f::kNote, screen::text_value(file.memo()->buffer, app::kMedNoteLength));
  scr.bind(f::kPage, screen::byte_value(shown_page));
  scr.bind(f::kPageCount, screen::byte_value(shown_count));
  scr.bind(f::kAction, screen::text_value(shown));
  shown = action;
  shown_page = page;
  shown_count = page_count;
  scr.open();
  // The buttons in field order: PgDn to the first page, PgUp to the
  // previous, PgDn to the next (wrapping), and the second PgUp button, which
  // shares the first one's text and place, to the previous page as well: a
  // button reached with Tab or the mouse does what its text says.
  run_page(scr, request, page, page_count,
           PageButtons{.buttons = {{{f::kFirstPage, kToFirst},
                                    {f::kPreviousPage, kToPrevious},
                                    {f::kNextPage, kToNext},
                                    {f::kSecondPreviousPage, kToPrevious}}},
                       .esc_button = f::kPreviousPage});
}

}  // namespace vtl::ui
