/*
 * Turns help text into a list of topics in one pass over its lines. load reads the file and hands
 * its text to parse, which adds lines to the latest topic and uses find to refuse a repeated name.
 * An error gives up the whole file, so no partly read help is returned.
 */
#include "core/help_file.h"

#include <algorithm>

#include "runtime/program/program_files.h"
#include "runtime/types/text.h"

namespace vtl::app {

namespace {

constexpr std::string_view kTopicTag = "@topic";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) { return rt::trim(s, " \t\r"); }

void drop_trailing_blank_lines(HelpTopic& t) {
  while (!t.lines.empty() && trim(t.lines.back()).empty()) t.lines.pop_back();
}

}  // namespace

std::optional<HelpFile> HelpFile::parse(std::string_view text, std::string& error) {
  HelpFile file;
  HelpTopic* current = nullptr;
  std::size_t line_no = 0;
  // An empty text still passes once, as one empty line, and then fails for want of a topic. A
  // final line feed adds no extra line.
  while (!text.empty() || line_no == 0) {
    ++line_no;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    // The name must end at a blank or the line end, so "@topics" is not a tag.
    const bool tag = line.starts_with(kTopicTag) &&
                     (line.size() == kTopicTag.size() || is_blank(line[kTopicTag.size()]));
    if (tag) {
      std::string_view rest = trim(line.substr(kTopicTag.size()));
      // npos is the largest value, so min picks the first blank of either kind. "mainmenu Main
      // Menu" gives gap 8, name "mainmenu" and title "Main Menu".
      const std::size_t gap = std::min(rest.find(' '), rest.find('\t'));
      const std::string_view name = rest.substr(0, gap);
      const std::string_view title =
          gap == std::string_view::npos ? std::string_view{} : trim(rest.substr(gap));
      if (name.empty()) {
        error = "line " + std::to_string(line_no) + ": @topic without a topic name";
        return std::nullopt;
      }
      if (file.find(name) != nullptr) {
        error = "line " + std::to_string(line_no) + ": topic \"" + std::string(name) +
                "\" is defined twice";
        return std::nullopt;
      }
      // Must come before push_back, which may move the topics and leave current dangling; current
      // is then set anew.
      if (current) drop_trailing_blank_lines(*current);
      file.topics_.push_back(HelpTopic{std::string(name), std::string(title), {}});
      current = &file.topics_.back();
      continue;
    }
    if (current == nullptr) continue;  // comment before the first topic
    // The tag test has already run, so "@@topic" becomes the text "@topic".
    if (line.starts_with("@@")) line.remove_prefix(1);
    current->lines.emplace_back(line);
  }
  if (current) drop_trailing_blank_lines(*current);
  if (file.topics_.empty()) {
    error = "the help file holds no @topic";
    return std::nullopt;
  }
  return file;
}

std::optional<HelpFile> HelpFile::load(const std::filesystem::path& path, std::string& error) {
  const auto text = rt::read_program_file(path, error);
  if (!text) return std::nullopt;
  auto parsed = parse(*text, error);
  if (!parsed) error = path.string() + ": " + error;
  return parsed;
}

// The result points into topics_ and must not be used after this HelpFile is gone.
const HelpTopic* HelpFile::find(std::string_view topic) const {
  for (const auto& t : topics_)
    if (rt::equal_ascii_nocase(t.name, topic)) return &t;
  return nullptr;
}

}  // namespace vtl::app
