// The screen operations the list engine relies on, on the screen of the
// innermost active list: which field is completed and which is next, the key
// that completed it, accepting, selecting, redisplaying, and the highlighted
// line of a list field.
#pragma once

namespace vtl::ui::listview {

// Number of the field just completed (0 when none was reported).
int completed_field();
// Number of the field that will be edited next (0 when the screen is completed).
int next_field();
// The key code of the last key.
int key();
// Lets the user edit until a field is completed.
void accept();
// Lines the list field holds: its rows less one (the list fields of this
// program all report one row fewer than they have).
int height(int field);
// The first `lines` lines stay on top and are never highlighted.
void set_headings(int field, int lines);
// The highlighted line of a list field (from 1), 0 when it holds no line.
int highlighted(int field);
// Selects a list field with its highlight on `line`; the next accept starts there.
void select_line(int field, int line);
// Shows the list field's lines again.
void redisplay(int field);

}  // namespace vtl::ui::listview
