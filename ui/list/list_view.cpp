/*
 * Forwards each operation to the screen held in liststate, so an inner list redirects these calls
 * to its own screen until listend restores the outer state.
 */
#include "ui/list/list_view.h"

#include <stdexcept>

#include "runtime/screen/screen.h"
#include "ui/list/list_engine.h"

namespace vtl::ui::listview {
namespace {

screen::Screen& scr() {
  // listinit sets the pointer before it asks for the height; ending the outermost list clears it
  // again.
  if (liststate.screen == nullptr) throw std::logic_error("list engine: listrun without listinit");
  return *liststate.screen;
}

}  // namespace

int completed_field() { return scr().completed(); }
int next_field() { return scr().next_field(); }
int key() { return scr().console().key_code(); }
void accept() { scr().accept(); }
int height(int field) { return scr().list_height(field); }
void set_headings(int field, int lines) { scr().set_list_headings(field, lines); }
int highlighted(int field) { return scr().list_line(field); }
void select_line(int field, int line) { scr().select(field, line); }
void redisplay(int field) { scr().display(field); }

}  // namespace vtl::ui::listview
