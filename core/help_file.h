// The help file VTL.HLP: one topic per screen, named after the screen.
//
// Format (plain text, one line per line of help):
//
//   # Lines before the first topic are comments.
//   @topic mainmenu Main Menu
//   The text of the topic, shown as it stands, line by line.
//
//   @topic showmessage Message
//   ...
//
// "@topic" starts a topic: its name (one word, compared without regard to
// letter case) and, after it, an optional title for the help window. Every
// following line up to the next "@topic" or the end of the file is text.
// Blank lines at the end of a topic are dropped. A text line that itself must
// begin with "@" is written "@@..." (the first "@" is removed). Lines longer
// than the help window are the window's to wrap or cut.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vtl::app {

struct HelpTopic {
  std::string name;                 // as written in the file
  std::string title;                // may be empty
  std::vector<std::string> lines;   // the text, without line ends
};

class HelpFile {
 public:
  // Reads the text of a help file. On a malformed file returns nothing and
  // sets `error` to a message naming the line ("line 7: ...").
  static std::optional<HelpFile> parse(std::string_view text, std::string& error);
  // Reads a help file from disk; the error names the file.
  static std::optional<HelpFile> load(const std::filesystem::path& path, std::string& error);

  // The topic of that name (any letter case), or null.
  const HelpTopic* find(std::string_view topic) const;
  const std::vector<HelpTopic>& topics() const { return topics_; }

 private:
  std::vector<HelpTopic> topics_;
};

}  // namespace vtl::app
