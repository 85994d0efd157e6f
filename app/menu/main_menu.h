// The main menu: the hub from which every other screen is reached.
#pragma once

#include "runtime/screen/screen.h"

namespace vtl::app {

// The menu's screen: the whole display, with its decoration.
const screen::ScreenDecl& mainmenu_screen();

// Runs the menu until the user leaves it (the Esc button or the Esc key).
void mainmenu();

}  // namespace vtl::app
