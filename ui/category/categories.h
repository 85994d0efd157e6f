// The medical categories: the list of all category names (categorylookup)
// and the one-field form that adds, changes or deletes one (medcatform).
#pragma once

namespace vtl::ui {

// The category list, from the main menu. Opens MEDCATEGORY.
void categorylookup();

// The category form. Its request comes from the current key code: Ins adds
// (the caller has cleared the record), Enter or a mouse selection changes,
// Del deletes the category in the record buffer. When it returns the file
// has a current record exactly when the form wrote one.
void medcatform();

}  // namespace vtl::ui
