/*
 * Keeps the program's one current error and turns numeric codes into message texts. Codes 0 to 299
 * belong to a general set and 300 to 399 to a DOS set; each set is a dense list of texts plus a
 * list of the number ranges that have none. Posting an error looks up its text and stores it with
 * the code in one shared object, which the getters and the two display forms read afterwards. The
 * file name in that object is set by a call of its own, and only clearing resets all three parts
 * together.
 */
#include "store/errors.h"

#include <algorithm>
#include <array>
#include <span>

namespace vtl::store {
namespace {

// A run of codes, relative to the set's first code, that has no text.
struct Gap {
  // An offset within the set, not a full code: the DOS gap at 14 covers code 314.
  std::uint16_t first;
  std::uint16_t count;
};

// A numbered message set: `count` codes from `first`; the texts follow in
// code order, one per code outside every gap. A code in a gap shows the text
// of `default_code`.
struct MessageSet {
  ErrorCode first;
  // Counts the codes in gaps too, so it is larger than the number of texts.
  std::uint16_t count;
  // A full code, unlike the offsets in the gaps. It must have a text of its own, because lookup
  // falls back on it without a further check.
  ErrorCode default_code;
  std::span<const Gap> gaps;
  std::span<const std::string_view> texts;
};

// Giving a code a text takes three matching edits: take it out of its gap, insert the text at its
// place in code order, and raise the size of the text array. Gaps must not overlap, or the shared
// codes would be subtracted twice.
constexpr std::array<Gap, 16> kGeneralGaps{{
    {0, 2},    {6, 1},   {9, 21},   {31, 1},   {34, 1},  {39, 1},  {41, 2}, {44, 1},
    {49, 3},   {58, 5},  {66, 7},   {74, 1},   {90, 10}, {119, 106}, {261, 9}, {295, 5},
}};

// A text's place follows from the gaps below its code. Code 46 has 2+1+21+1+1+1+2+1 = 30 codes
// without a text below it, so its text stands at index 46 - 30 = 16.
constexpr std::array<std::string_view, 124> kGeneralTexts{{
    // 2-5, 7-8
    "File Not Found", "Path Not Found", "Too Many Open Files", "Access Denied",
    "Memory Corrupted", "Insufficient Memory",
    // 30, 32-33, 35-38, 40, 43, 45-48
    "Entry Not Found", "File Is Already Locked", "Record Not Available", "Record Not Found",
    "Invalid Data File", "File Not Open", "Invalid Key File", "Creates Duplicate Key",
    "Record Is Already Held", "Invalid Filename", "Key File Must Be Rebuilt",
    "Invalid Record Declaration", "Unable To Log Transaction",
    // 52-57, 63-65, 73, 75-89
    "File Already Open", "Invalid Data Store File", "No Create Attribute", "File Must Be Shared",
    "LOGOUT Already Active", "Invalid Memo File", "Exclusive Access Required", "Sharing Violation",
    "Unable To ROLLBACK Transaction", "Memo File Missing", "Invalid Field Type Descriptor",
    "Invalid Index String", "Unable To Access Index", "Invalid Number Of Parameters ",
    "Unsupported Data Type In File", "Unsupported File Driver Function", "Unknown Error Posted",
    "USE Must Be Dimensioned For REPEAT", "Corrupt Screen Structure",
    "Graphics Window Larger Than 25x80", "Invalid ROW In Screen Structure",
    "Invalid COL In Screen Structure", "Attempt to SETAREA Larger Than 64K", "Invalid Key Length",
    "Record Changed By Another Station",
    // 100-118: virtual memory
    "Virtual Memory Not Available", "Virtual Memory Swap File Error",
    "Virtual Memory Swap File Full", "Virtual Memory Read Error", "Virtual Memory Write Error",
    "Virtual Memory Block Not Found", "Virtual Memory Block Locked",
    "Virtual Memory Block Too Large", "Virtual Memory Invalid Handle",
    "Virtual Memory Too Many Handles", "Virtual Memory Page Fault",
    "Virtual Memory Page Not Present", "Virtual Memory Heap Corrupted",
    "Virtual Memory Out Of Pages", "Virtual Memory Lock Count Overflow",
    "Virtual Memory Unlock Without Lock", "Virtual Memory Free Of Locked Block",
    "Virtual Memory Invalid Size", "Virtual Memory Internal Error",
    // 225-240: expanded memory
    "Expanded Memory Not Installed", "Expanded Memory Manager Error",
    "Expanded Memory Hardware Failure", "Expanded Memory Busy", "Expanded Memory Invalid Handle",
    "Expanded Memory Invalid Function", "Expanded Memory No Handles Left",
    "Expanded Memory Mapping Error", "Expanded Memory Not Enough Pages",
    "Expanded Memory Zero Pages Requested", "Expanded Memory Logical Page Out Of Range",
    "Expanded Memory Physical Page Out Of Range", "Expanded Memory Save Area Full",
    "Expanded Memory Context Already Saved", "Expanded Memory No Saved Context",
    "Expanded Memory Invalid Parameter",
    // 241-260: the runtime's numbered application errors
    "Application Error Number : 1", "Application Error Number : 2",
    "Application Error Number : 3", "Application Error Number : 4",
    "Application Error Number : 5", "Application Error Number : 6",
    "Application Error Number : 7", "Application Error Number : 8",
    "Application Error Number : 9", "Application Error Number : 10",
    "Application Error Number : 11", "Application Error Number : 12",
    "Application Error Number : 13", "Application Error Number : 14",
    "Application Error Number : 15", "Application Error Number : 16",
    "Application Error Number : 17", "Application Error Number : 18",
    "Application Error Number : 19", "Application Error Number : 20",
    // 270-294: extended memory
    "Extended Memory Not Installed", "Extended Memory Function Not Implemented",
    "Extended Memory Manager Error", "Extended Memory Hardware Failure",
    "Extended Memory A20 Line Error", "Extended Memory High Area Not Present",
    "Extended Memory High Area In Use", "Extended Memory High Area Too Small",
    "Extended Memory High Area Not Allocated", "Extended Memory All Allocated",
    "Extended Memory No Handles Left", "Extended Memory Invalid Handle",
    "Extended Memory Invalid Source Handle", "Extended Memory Invalid Source Offset",
    "Extended Memory Invalid Target Handle", "Extended Memory Invalid Target Offset",
    "Extended Memory Invalid Length", "Extended Memory Invalid Overlap",
    "Extended Memory Parity Error", "Extended Memory Block Not Locked",
    "Extended Memory Block Locked", "Extended Memory Lock Count Overflow",
    "Extended Memory Lock Failed", "Extended Memory Block Too Small",
    "Extended Memory Internal Error",
}};

// DOS error numbers without a text.
constexpr std::array<Gap, 5> kDosGaps{{{14, 1}, {40, 10}, {73, 7}, {89, 1}, {92, 8}}};

// The index equals the DOS number only up to 13. Past the gap at 14 it falls behind: DOS 39 is at
// index 38, and DOS 50, with 11 missing numbers below it, at index 39.
constexpr std::array<std::string_view, 73> kDosTexts{{
    "", "Invalid Function", "File Not Found", "Path Not Found", "Too Many Open Files",
    "Access Denied", "Invalid Handle", "Memory Corrupted", "Insufficient Memory",
    "Invalid Memory Block", "Invalid Environment", "Invalid Format", "Invalid Access",
    "Invalid Data",
    // 15-39
    "Invalid Drive", "Cant Operation On Directory", "Not Same Device", "No More Files",
    "Write Protect", "Invalid Unit", "Device Not Ready", "Invalid Command",
    "Media Checksum Failed", "Invalid Length", "Seek Location Inaccessible", "Not DOS Disk",
    "Sector Not Found", "Out Of Paper", "Write Fault", "Read Fault", "General Failure",
    "Sharing Violation", "Lock Violation", "Wrong Disk", "FCB Unavailable",
    "Sharing Buffer Exceeded", "Code Page Mismatched", "Handle EOF", "Handle Disk Full",
    // 50-72
    "Not Supported ", "REM Not List", "Duplicate Name Encountered", "Invalid Network Path",
    "Network Busy", "Device Does Not Exist", "Too Many Commands", "Adapter/Hardware Failure",
    "Invalid Network Response", "Unexpected Network Error", "Invalid REM Adapter",
    "Print Queue Full", "No Spool Space", "Print Cancelled", "Network Name Deleted",
    "Network Access Denied", "Invalid Device Type", "Invalid Network Name", "Too Many Names",
    "Too Many Sessions", "Sharing Paused", "Request Not Accepted", "Network Redirection Paused",
    // 80-88, 90-91
    "File Already Exists", "Duplicate FCB", "Cannot Make", "Fail Critical Error",
    "Out Of Structures", "Already Assigned", "Invalid Password", "Invalid Parameter",
    "Network Write Fault", "System Component Not Loaded", "Unknown Error",
}};

// Being constexpr, it lets the checks below run at compile time, so a gap edited without its array
// size stops the build.
constexpr std::size_t gap_total(std::span<const Gap> gaps) {
  std::size_t n = 0;
  for (const Gap& g : gaps) n += g.count;
  return n;
}

// Each set holds exactly one text per code outside its gaps.
static_assert(300 - gap_total(kGeneralGaps) == kGeneralTexts.size());
// The gaps add up to 1+10+7+1+8 = 27, which leaves 73.
static_assert(100 - gap_total(kDosGaps) == kDosTexts.size());

// The DOS set's texts for numbers it lacks: DOS 91, "Unknown Error".
constexpr ErrorCode kDosDefault = err::kDosSetBase + 91;

// The general set must stay first, since lookup takes kSets[0] for codes outside both ranges. The
// ranges must not overlap, because set_of returns the first match.
constexpr std::array<MessageSet, 2> kSets{{
    {0, 300, err::kUnknownErrorPosted, kGeneralGaps, kGeneralTexts},
    {err::kDosSetBase, 100, kDosDefault, kDosGaps, kDosTexts},
}};

// Codes of 400 and above lie in neither set and give nullptr. The upper bound is exclusive and is
// summed as int, so it cannot wrap at 16 bits.
const MessageSet* set_of(ErrorCode code) {
  for (const MessageSet& s : kSets)
    if (code >= s.first && code < s.first + s.count) return &s;
  return nullptr;
}

// The text number of r within a set, or nothing when r lies in a gap.
bool text_index(const MessageSet& set, std::uint16_t r, std::size_t& index) {
  // Codes without a text that come before r. For DOS 91 that is 1+10+7+1 = 19, giving index 72;
  // the gap starting at 92 lies above and is not counted.
  std::size_t below = 0;
  for (const Gap& g : set.gaps) {
    // index stays untouched on this path, so a caller must not use it after false.
    if (r >= g.first && r < g.first + g.count) return false;
    if (g.first + g.count <= r) below += g.count;
  }
  index = r - below;
  return index < set.texts.size();
}

// Every code yields some text. Code 0 lies in a general gap and shows the text of 81, code 314
// lies in a DOS gap and shows that of 391, and code 400 is outside both sets and shows that of 81.
// The view refers to a string literal, so it stays valid for the whole run.
std::string_view lookup(ErrorCode code) {
  const MessageSet* set = set_of(code);
  if (set == nullptr) set = &kSets[0];  // outside every set: the general default
  else {
    std::size_t i = 0;
    if (text_index(*set, static_cast<std::uint16_t>(code - set->first), i)) return set->texts[i];
  }
  std::size_t i = 0;
  // The result can be ignored because both default codes lie outside the gaps: 81 leads to index
  // 35, and 391 (DOS 91) to index 72.
  text_index(*set, static_cast<std::uint16_t>(set->default_code - set->first), i);
  return set->texts[i];
}

// The current error, one per program.
struct CurrentError {
  ErrorCode code = err::kNone;
  // Fixed width with no terminating zero, so it has to be read together with its size.
  std::array<char, kErrorMessageWidth> message = blank_message();
  std::string file;

  static constexpr std::array<char, kErrorMessageWidth> blank_message() {
    std::array<char, kErrorMessageWidth> m{};
    m.fill(' ');
    return m;
  }
};

// The object is built on the first call, so an error can be posted even while other globals are
// still being initialised. All threads share it, and access takes no lock.
CurrentError& current() {
  static CurrentError e;
  return e;
}

std::string_view without_trailing_blanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

// Leaves the file name as it was; set_error_file supplies it separately. Posting code 0 is not the
// same as clearing, since it stores the fallback text instead of blanks.
void post_error(ErrorCode code) {
  CurrentError& e = current();
  e.code = code;
  const std::string_view text = lookup(code).substr(0, kErrorMessageWidth - 1);
  // Blanks go in first, so that a short text does not keep the tail of a longer one posted before.
  // With the text cut to 79, the last character stays blank.
  e.message.fill(' ');
  std::copy(text.begin(), text.end(), e.message.begin());
}

void clear_error() {
  CurrentError& e = current();
  e.code = err::kNone;
  e.message.fill(' ');
  e.file.clear();
}

ErrorCode error_code() { return current().code; }

// The view looks into the shared buffer, so one taken earlier shows the new text after the next
// post or clear. Copy it to keep a message.
std::string_view error_message() { return {current().message.data(), current().message.size()}; }

// Valid only until the file name is next set or cleared.
std::string_view error_file() { return current().file; }

// The copy is complete before the old name is replaced, so passing the result of error_file() back
// in works.
void set_error_file(std::string_view name) { current().file = std::string(name); }

// Reads the sets directly and leaves the current error alone. Blanks at the end of a text survive
// here, as for code 78, while the two display forms drop them.
std::string message_text(ErrorCode code) { return std::string(lookup(code)); }

// With code 339 posted this gives "Code: 339 Handle Disk Full". After clear_error the message part
// is empty and "Code: 0 " remains.
std::string error_box_text() {
  return "Code: " + std::to_string(error_code()) + " " +
         std::string(without_trailing_blanks(error_message()));
}

std::string error_stop_text() {
  return "Error: " + std::to_string(error_code()) + " - " +
         std::string(without_trailing_blanks(error_message()));
}

}  // namespace vtl::store
