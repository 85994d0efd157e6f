/*
 * Stands in for the terminal by keeping the last presented grid and cursor and feeding keys from
 * two queues. next_key empties the pressed-ahead queue first, then walks the script; poll_key
 * looks at the pressed-ahead queue alone, so scripted keys stay hidden from it. Text is searched
 * and typed as code page 437 bytes, one to a cell.
 */
#include "runtime/screen/virtual_backend.h"

#include "runtime/screen/glyphs.h"
#include "runtime/screen/keys.h"

namespace vtl::screen {

std::string Snapshot::text(int row, int col, int length) const {
  std::string bytes;
  for (int c = col; c < col + length && c <= kCols; ++c)
    if (grid_.inside(row, c)) bytes += static_cast<char>(grid_.at(row, c).ch);
  return glyphs_utf8(bytes);
}

std::string Snapshot::row_text(int row) const { return text(row, 1, kCols); }

std::string Snapshot::text() const {
  std::string out;
  for (int r = 1; r <= grid_.rows(); ++r) {
    if (r > 1) out += '\n';
    out += row_text(r);
  }
  return out;
}

std::optional<Position> Snapshot::find(std::string_view utf8) const {
  const auto bytes = cp437_from_utf8(utf8);
  if (!bytes || bytes->empty()) return std::nullopt;
  for (int r = 1; r <= grid_.rows(); ++r) {
    std::string row;
    // One byte per cell, so an offset in row is the column less 1; a match cannot run on into the
    // next row.
    for (int c = 1; c <= kCols; ++c) row += static_cast<char>(grid_.at(r, c).ch);
    const auto at = row.find(*bytes);
    if (at != std::string::npos) return Position{r, static_cast<int>(at) + 1};
  }
  return std::nullopt;
}

void VirtualBackend::present(const CellGrid& grid, const CursorState& cursor) {
  grid_ = grid;
  cursor_ = cursor;
  ++presents_;
}

std::optional<KeyEvent> VirtualBackend::poll_key() {
  if (ahead_.empty()) return std::nullopt;
  const KeyEvent ev = ahead_.front();
  ahead_.pop_front();
  return ev;
}

KeyEvent VirtualBackend::next_key() {
  if (auto ev = poll_key()) return *ev;
  while (!script_.empty()) {
    auto item = std::move(script_.front());
    // Taken off before it runs, so a function may queue further keys, which go to the end of the
    // script.
    script_.pop_front();
    if (auto* ev = std::get_if<KeyEvent>(&item)) return *ev;
    std::get<std::function<void()>>(item)();
  }
  throw ScriptExhausted();
}

void VirtualBackend::keys(std::initializer_list<int> codes) {
  for (int c : codes) key(c);
}

void VirtualBackend::type(std::string_view utf8) {
  std::string error;
  const auto bytes = cp437_from_utf8(utf8, &error);
  if (!bytes) throw std::invalid_argument("cannot script typing of \"" + std::string(utf8) + "\": " + error);
  // Without unsigned char a byte such as 0x82 would become a negative key code where char is
  // signed.
  for (char c : *bytes) key(static_cast<unsigned char>(c));
}

}  // namespace vtl::screen
