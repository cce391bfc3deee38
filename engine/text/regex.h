#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrel {

// One match: the text it was taken from stays owned by the caller and must outlive it.
class RegexMatch {
 public:
  struct Group {
    bool matched = false;
    size_t position = 0;
    size_t length = 0;
  };

  bool Empty() const { return groups_.empty(); }
  size_t Size() const { return groups_.size(); }
  bool Matched(size_t i) const { return i < groups_.size() && groups_[i].matched; }
  size_t Position(size_t i = 0) const { return i < groups_.size() ? groups_[i].position : 0; }
  size_t Length(size_t i = 0) const { return i < groups_.size() ? groups_[i].length : 0; }
  std::string Str(size_t i = 0) const;

 private:
  friend class Regex;
  const std::string* text_ = nullptr;
  std::vector<Group> groups_;
};

// An ECMAScript pattern compiled once (keep it in a function-local static). Every operation is
// noexcept: a pattern that is too complex for the input counts as no match and fills *error.
class Regex {
 public:
  explicit Regex(const char* pattern, bool ignore_case = false);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  bool Search(const std::string& text, RegexMatch* match = nullptr, std::string* error = nullptr,
              size_t from = 0) const noexcept;
  // Calls visit for each match in order until it returns false. Returns false on a regex error.
  bool ForEachMatch(const std::string& text, const std::function<bool(const RegexMatch&)>& visit,
                    std::string* error = nullptr) const noexcept;
  // Replaces every match by format ($1, $& as in ECMAScript). On error returns the text unchanged.
  std::string ReplaceAll(const std::string& text, const std::string& format,
                         std::string* error = nullptr) const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tavrel
