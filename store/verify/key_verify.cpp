#include "store/verify/key_verify.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace vtl::store {

namespace {

class Walk {
 public:
  Walk(KeyFile& key, std::size_t max) : key_(key), shape_(key.shape()), max_(max) {}

  std::vector<std::string> run();

 private:
  bool full() const { return problems_.size() >= max_; }

  template <typename... Parts>
  void problem(Parts&&... parts) {
    if (full()) return;
    std::string s = key_.path() + ": ";
    (s.append(parts), ...);
    problems_.push_back(std::move(s));
  }
  static std::string page_text(PageNumber p) { return "page " + std::to_string(p) + ": "; }

  // Reads page n from disk; nullopt (with a problem) when it cannot be read.
  std::optional<KeyPage> read(PageNumber n) {
    KeyPage p;
    if (n == 0 || n > pages_) {
      problem(page_text(n), "beyond the file (", std::to_string(pages_), " pages)");
      return std::nullopt;
    }
    rt::IoResult r = key_.file()->read_at(std::uint64_t{n} * keyfmt::kPageSize, p.bytes());
    if (!r.ok() || r.count != keyfmt::kPageSize) {
      problem(page_text(n), "cannot be read (DOS error ", std::to_string(r.error.number()), ")");
      return std::nullopt;
    }
    if (p.count() > cap_) {
      problem(page_text(n), "holds ", std::to_string(p.count()), " entries, more than its capacity ",
              std::to_string(cap_));
      return std::nullopt;
    }
    return p;
  }

  bool check_header();
  void walk_levels();
  void walk_free_list();
  void check_separators(const std::vector<PageNumber>& interior);

  KeyFile& key_;
  const KeyShape& shape_;
  std::size_t max_;
  std::vector<std::string> problems_;
  KeyHeader h_;
  std::size_t es_ = 0;
  std::size_t cap_ = 0;
  PageNumber pages_ = 0;         // pages 1..pages_ exist in the file
  std::vector<bool> in_tree_;    // by page number
  // For the interior pages only (a few in a hundred): the rightmost leaf
  // under each, and its last child. A leaf is its own rightmost leaf.
  std::unordered_map<PageNumber, PageNumber> rightmost_;
  std::unordered_map<PageNumber, PageNumber> last_child_;
  // The first and last value of every page of the tree, as the walk read
  // them (leaves and interior pages alike), for the separators above them.
  struct Ends {
    std::vector<std::uint8_t> first, last;
  };
  std::unordered_map<PageNumber, Ends> ends_;
  std::unordered_map<PageNumber, std::uint16_t> level_of_;
  PageNumber rightmost_of(PageNumber page) const {
    if (auto it = rightmost_.find(page); it != rightmost_.end()) return it->second;
    return page <= pages_ && in_tree_[page] ? page : 0;
  }

  // The pages of the level being walked, in the order the level above names
  // them, with the parent that names each. Interior levels are listed; the
  // leaf level (as many entries as there are leaves) is read again from
  // the pages of the level above it as the walk goes.
  struct Expected {
    PageNumber page;
    PageNumber parent;
  };
  struct ExpectedLevel {
    bool streamed = false;
    std::vector<Expected> list;      // not streamed
    std::vector<PageNumber> parents;  // streamed: the pages that name them
    std::size_t count = 0;
    std::size_t parent_at = 0, entry_at = 0;
    KeyPage page;
    bool loaded = false, have = false;
    std::size_t last_at = 0;
    Expected last{};
  };
  // The at-th page of the level (at goes up by one from 0, each asked for
  // any number of times); false past the last.
  bool expected_at(ExpectedLevel& x, std::size_t at, Expected& out);
};

bool Walk::expected_at(ExpectedLevel& x, std::size_t at, Expected& out) {
  if (!x.streamed) {
    if (at >= x.list.size()) return false;
    out = x.list[at];
    return true;
  }
  if (x.have && x.last_at == at) {
    out = x.last;
    return true;
  }
  for (;;) {
    if (x.loaded && x.entry_at < x.page.count()) {
      x.last = {x.page.number(x.entry_at++, es_), x.parents[x.parent_at - 1]};
      x.last_at = at;
      x.have = true;
      out = x.last;
      return true;
    }
    if (x.parent_at >= x.parents.size()) return false;
    const PageNumber pn = x.parents[x.parent_at++];
    const rt::IoResult r = key_.file()->read_at(std::uint64_t{pn} * keyfmt::kPageSize, x.page.bytes());
    if (!r.ok() || r.count != keyfmt::kPageSize || x.page.count() > cap_) return false;
    x.loaded = true;
    x.entry_at = 0;
  }
}

std::vector<std::string> Walk::run() {
  if (key_.file() == nullptr) {
    problems_.push_back(key_.path() + ": not open");
    return problems_;
  }
  if (check_header()) {
    walk_levels();
    walk_free_list();
  }
  return problems_;
}

bool Walk::check_header() {
  std::array<std::uint8_t, keyfmt::kHeaderSize> raw{};
  rt::IoResult r = key_.file()->read_at(0, raw);
  if (!r.ok() || r.count != raw.size()) {
    problem("header cannot be read");
    return false;
  }
  h_ = KeyHeader::decode(raw);
  std::uint64_t size = 0;
  if (key_.file()->size(size) != rt::dos::kOk) {
    problem("size cannot be read");
    return false;
  }
  const std::uint64_t pages = size / keyfmt::kPageSize;
  pages_ = pages == 0 ? 0 : static_cast<PageNumber>(std::min<std::uint64_t>(pages - 1, keyfmt::kMaxPage));
  es_ = shape_.entry_size();
  cap_ = shape_.capacity();
  bool usable = true;
  if (h_.entry_size != es_) {
    problem("header: entry size ", std::to_string(h_.entry_size), ", the key's is ", std::to_string(es_));
    usable = false;
  }
  if (h_.per_page != cap_)
    problem("header: ", std::to_string(h_.per_page), " entries per page, the key holds ", std::to_string(cap_));
  if (h_.components != shape_.components().size())
    problem("header: ", std::to_string(h_.components), " components, the key has ",
            std::to_string(shape_.components().size()));
  const std::uint8_t mask = keyfmt::kFlagDup | keyfmt::kFlagNotOpt | keyfmt::kFlagNoCase | keyfmt::kFlagIndex;
  if ((h_.flags & mask) != shape_.file_flags())
    problem("header: flags ", std::to_string(h_.flags), ", the key's are ", std::to_string(shape_.file_flags()));
  if (h_.highest == 0 || h_.highest > pages_) {
    problem("header: highest page ", std::to_string(h_.highest), " but the file holds ", std::to_string(pages_),
            " pages");
  }
  if (h_.root == 0 || h_.root > pages_) {
    problem("header: root page ", std::to_string(h_.root), " is not in the file");
    usable = false;
  } else if (h_.root > h_.highest) {
    problem("header: root page ", std::to_string(h_.root), " above the highest page ",
            std::to_string(h_.highest));
  }
  if (h_.levels == 0 || h_.levels > keyfmt::kMaxLevels) {
    problem("header: ", std::to_string(h_.levels), " levels");
    usable = false;
  }
  in_tree_.assign(std::size_t{pages_} + 1, false);
  return usable;
}

void Walk::walk_levels() {
  // An empty tree is its root alone, all zero (the levels and last leaf
  // are set right by the next search).
  if (h_.entries == 0) {
    auto root = read(h_.root);
    if (root && root->count() == 0) {
      if (h_.first_record != 0 || h_.last_record != 0)
        problem("header: first/last record ", std::to_string(h_.first_record), "/",
                std::to_string(h_.last_record), " in an empty tree");
      in_tree_[h_.root] = true;
      return;
    }
  }
  ExpectedLevel expected;
  expected.list = {{h_.root, 0}};
  expected.count = 1;
  std::vector<PageNumber> interior;  // top level first
  rightmost_.clear();
  last_child_.clear();
  ends_.clear();
  level_of_.clear();
  std::uint64_t leaf_entries = 0;
  std::optional<KeyEntry> previous_leaf_entry;
  RecordNumber first_record = 0, last_record = 0;
  PageNumber last_leaf = 0;

  for (std::uint16_t level = h_.levels; level >= 1 && !full(); --level) {
    const bool leaf = level == 1;
    const std::string level_text = "level " + std::to_string(level) + ": ";
    ExpectedLevel children;
    children.streamed = level == 2;
    PageNumber prev_page = 0;
    Expected first{};
    expected_at(expected, 0, first);
    PageNumber pn = first.page;
    std::size_t at = 0;
    for (; pn != 0 && !full(); ++at) {
      if (pn > pages_) {
        problem(page_text(prev_page), level_text, "next page ", std::to_string(pn), " is not in the file");
        break;
      }
      if (in_tree_[pn]) {
        problem(page_text(pn), level_text, "reached twice (the links loop or pages are shared)");
        break;
      }
      in_tree_[pn] = true;
      Expected want{};
      const bool named = expected_at(expected, at, want);
      if (!named) {
        problem(page_text(pn), level_text, "linked after the last page the level above names");
      } else if (want.page != pn) {
        problem(page_text(pn), level_text, "linked where the level above names page ",
                std::to_string(want.page));
      }
      auto page = read(pn);
      if (!page) break;
      const KeyPage& p = *page;
      if (p.count() > 0) {
        const auto first_value = p.value(0, es_), last_value = p.value(p.count() - 1, es_);
        ends_[pn] = Ends{{first_value.begin(), first_value.end()}, {last_value.begin(), last_value.end()}};
      }
      level_of_[pn] = level;
      if (p.prev() != prev_page)
        problem(page_text(pn), "previous link ", std::to_string(p.prev()), ", expected ", std::to_string(prev_page));
      if (named && want.page == pn && p.parent() != want.parent)
        problem(page_text(pn), "parent link ", std::to_string(p.parent()), ", expected ",
                std::to_string(want.parent));
      if (p.count() == 0 && !(pn == h_.root && h_.entries == 0))
        problem(page_text(pn), level_text, "has no entries");
      if (h_.highest < pn) problem(page_text(pn), "above the highest page ", std::to_string(h_.highest));

      for (std::size_t i = 0; i < p.count(); ++i) {
        KeyEntry e(p.slot(i, es_));
        if (leaf) {
          if (previous_leaf_entry && shape_.compare_entries(previous_leaf_entry->bytes(), e.bytes()) >= 0)
            problem(page_text(pn), "entry ", std::to_string(i), " (record ", std::to_string(e.record()),
                    ") is not above the entry before it");
          if (leaf_entries == 0) first_record = e.record();
          last_record = e.record();
          previous_leaf_entry = e;
          ++leaf_entries;
          continue;
        }
        const PageNumber child = e.record();
        if (!children.streamed) children.list.push_back({child, pn});
        ++children.count;
        if (child == 0 || child > pages_)
          problem(page_text(pn), "entry ", std::to_string(i), " names page ", std::to_string(child),
                  ", not in the file");
      }
      if (!leaf) {
        interior.push_back(pn);
        if (children.streamed) children.parents.push_back(pn);
        last_child_[pn] = p.count() > 0 ? p.number(p.count() - 1, es_) : 0;
      }
      prev_page = pn;
      pn = p.next();
    }
    if (!full() && at < expected.count)
      problem(level_text, "the links end after ", std::to_string(at), " pages, the level above names ",
              std::to_string(expected.count));
    if (leaf) last_leaf = prev_page;
    if (!leaf) {
      if (children.count == 0) {
        if (!full()) problem(level_text, "interior level without children");
        return;
      }
      expected = std::move(children);
    }
  }
  if (full()) return;
  if (problems_.empty()) check_separators(interior);
  if (leaf_entries != h_.entries)
    problem("header: ", std::to_string(h_.entries), " entries, the leaves hold ", std::to_string(leaf_entries));
  if (h_.first_record != first_record)
    problem("header: first record ", std::to_string(h_.first_record), ", the first entry's is ",
            std::to_string(first_record));
  if (h_.last_record != last_record)
    problem("header: last record ", std::to_string(h_.last_record), ", the last entry's is ",
            std::to_string(last_record));
  // An empty tree names page 1 or its root as the last leaf.
  const bool empty_ok = leaf_entries == 0 && (h_.last_leaf == 1 || h_.last_leaf == h_.root);
  if (!empty_ok && h_.last_leaf != last_leaf)
    problem("header: last leaf ", std::to_string(h_.last_leaf), ", the leaf level ends at page ",
            std::to_string(last_leaf));
}

// A separator is the highest value of its child's subtree when it is set,
// and a delete updates it one level up only. So a separator over a leaf is
// exactly the leaf's last value, and those separators ascend within their
// page and from page to page along their level. Higher up a separator may
// stay above what its subtree still holds (and need not ascend: search
// stays right because it goes on along the leaf level), but never below
// it, nor below its child's own last entry: the highest value of the
// subtree is the last entry of the subtree's rightmost leaf (reached
// through the last entry of each page).
void Walk::check_separators(const std::vector<PageNumber>& interior) {
  for (auto it = interior.rbegin(); it != interior.rend(); ++it)
    if (const PageNumber last = last_child_[*it]; last != 0) rightmost_[*it] = rightmost_of(last);
  // The highest value under a page: the last value of its rightmost leaf.
  auto highest_under = [&](PageNumber page) -> const std::vector<std::uint8_t>* {
    auto e = ends_.find(rightmost_of(page));
    return e == ends_.end() ? nullptr : &e->second.last;
  };
  std::optional<std::vector<std::uint8_t>> previous;  // the last separator over a leaf, along the level
  for (PageNumber pn : interior) {
    auto page = read(pn);
    if (!page) return;
    const bool over_leaves = level_of_[pn] == 2;
    const std::vector<std::uint8_t>* highest_before = nullptr;  // under the child before, in this page
    PageNumber child_before = 0;
    for (std::size_t i = 0; i < page->count() && !full(); ++i) {
      const PageNumber child = page->number(i, es_);
      const std::span<const std::uint8_t> separator = page->value(i, es_);
      const std::string at = "separator " + std::to_string(i) + " ";
      if (over_leaves) {
        if (previous && shape_.compare_values(*previous, separator) > 0)
          problem(page_text(pn), at, "is below the separator before it (separators not ascending)");
        previous.emplace(separator.begin(), separator.end());
      }
      if (auto e = ends_.find(child); e != ends_.end()) {
        const int to_last = shape_.compare_values(separator, e->second.last);
        if (to_last < 0 || shape_.compare_values(separator, e->second.first) < 0)
          problem(page_text(pn), at, "is below the entries of page ", std::to_string(child));
        else if (over_leaves && to_last > 0)
          problem(page_text(pn), at, "is above the last entry of leaf ", std::to_string(child));
      }
      if (over_leaves) continue;
      const std::vector<std::uint8_t>* highest = highest_under(child);
      if (highest != nullptr && shape_.compare_values(*highest, separator) > 0)
        problem(page_text(pn), at, "is below the highest value under page ", std::to_string(child),
                " (last entry of leaf ", std::to_string(rightmost_of(child)), ")");
      if (highest_before != nullptr && shape_.compare_values(*highest_before, separator) > 0)
        problem(page_text(pn), at, "is below the highest value under page ", std::to_string(child_before),
                ", the child before it (separators not ascending)");
      highest_before = highest;
      child_before = child;
    }
  }
}

void Walk::walk_free_list() {
  std::vector<bool> seen(std::size_t{pages_} + 1, false);
  PageNumber pn = h_.free_head;
  PageNumber from = 0;
  while (pn != 0 && !full()) {
    if (pn > pages_ || pn > h_.highest) {
      problem(from ? page_text(from) : std::string("header: "), "free list goes to page ", std::to_string(pn),
              ", beyond the highest page");
      return;
    }
    if (seen[pn]) {
      problem(page_text(pn), "the free list loops");
      return;
    }
    seen[pn] = true;
    if (in_tree_[pn] && !(pn == h_.root && h_.entries == 0))
      problem(page_text(pn), "on the free list but in use by the tree");
    KeyPage p;
    rt::IoResult r = key_.file()->read_at(std::uint64_t{pn} * keyfmt::kPageSize, p.bytes());
    if (!r.ok() || r.count != keyfmt::kPageSize) {
      problem(page_text(pn), "free page cannot be read");
      return;
    }
    const auto& b = p.bytes();
    const bool zero = b[keyfmt::kPageCount] == 0 &&
                      std::all_of(b.begin() + keyfmt::kPagePrev, b.end(), [](std::uint8_t x) { return x == 0; });
    if (!zero) problem(page_text(pn), "free page is not zeroed");
    from = pn;
    pn = p.next();
  }
}

}  // namespace

std::vector<std::string> verify_key_file(KeyFile& key, std::size_t max_problems) {
  return Walk(key, max_problems).run();
}

}  // namespace vtl::store
