// A list between listinit and listend: ends the list when it goes out of
// scope, so that a caller that leaves early (an exception, say) never leaves
// its positions on the engine's stack.
#pragma once

#include "runtime/screen/screen.h"
#include "store/declarations.h"
#include "ui/list/line_list.h"
#include "ui/list/list_engine.h"

namespace vtl::ui {

class ActiveList {
 public:
  ActiveList(screen::Screen& screen, int listfield) { listinit(screen, listfield); }
  ~ActiveList() { end(); }
  ActiveList(const ActiveList&) = delete;
  ActiveList& operator=(const ActiveList&) = delete;

  ListResult run(store::FileDeclaration& file, store::KeyDeclaration& key, LineList& lines) {
    return listrun(file, key, lines);
  }
  ListResult run(ListSource& source, LineList& lines) { return listrun(source, lines); }
  void end() {
    if (active_) listend();
    active_ = false;
  }

 private:
  bool active_ = true;
};

}  // namespace vtl::ui
