/*
 * Wraps boost::regex behind a pimpl so callers never include boost; each operation catches the
 * exceptions boost throws, such as on too complex a search, and reports them through *error
 * instead. Fill copies matches as positions and lengths measured from the start of the caller's
 * text, and RegexMatch keeps a pointer to that text so Str can slice it.
 */
#include "engine/text/regex.h"

#include <boost/regex.hpp>

namespace tavrel {

struct Regex::Impl {
  boost::regex re;
};

namespace {

// Positions count from text.begin(), not from the search start, because m[i].first iterates the
// whole string; unmatched groups keep position and length 0.
void Fill(const std::string& text, const boost::smatch& m, std::vector<RegexMatch::Group>* groups) {
  groups->clear();
  for (size_t i = 0; i < m.size(); ++i) {
    RegexMatch::Group g;
    g.matched = m[i].matched;
    if (g.matched) {
      g.position = static_cast<size_t>(m[i].first - text.begin());
      g.length = static_cast<size_t>(m[i].length());
    }
    groups->push_back(g);
  }
}

void SetError(std::string* error, const char* what) {
  if (error) *error = what;
}

}  // namespace

std::string RegexMatch::Str(size_t i) const {
  if (!text_ || !Matched(i)) return std::string();
  return text_->substr(groups_[i].position, groups_[i].length);
}

Regex::Regex(const char* pattern, bool ignore_case) : impl_(std::make_unique<Impl>()) {
  // ECMAScript semantics: ^ and $ anchor the whole text, "." stops at line breaks.
  boost::regex::flag_type flags = boost::regex::ECMAScript | boost::regex::no_mod_m | boost::regex::no_mod_s;
  if (ignore_case) flags |= boost::regex::icase;
  // An invalid pattern makes assign throw out of the constructor, which is not noexcept.
  impl_->re.assign(pattern, flags);
}

Regex::~Regex() = default;

bool Regex::Search(const std::string& text, RegexMatch* match, std::string* error,
                   size_t from) const noexcept {
  try {
    if (from > text.size()) return false;
    boost::smatch m;
    // Tells boost a character exists before from, so ^ and \b do not treat from as the start of
    // the text.
    auto flags = from > 0 ? boost::match_prev_avail : boost::match_default;
    if (!boost::regex_search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), m, impl_->re,
                             flags))
      return false;
    if (match) {
      match->text_ = &text;
      Fill(text, m, &match->groups_);
    }
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

bool Regex::ForEachMatch(const std::string& text, const std::function<bool(const RegexMatch&)>& visit,
                         std::string* error) const noexcept {
  try {
    boost::sregex_iterator it(text.begin(), text.end(), impl_->re), end;
    RegexMatch match;
    match.text_ = &text;
    // The same RegexMatch is refilled for every match, so the visitor must copy what it needs
    // before returning; stopping early still returns true.
    for (; it != end; ++it) {
      Fill(text, *it, &match.groups_);
      if (!visit(match)) break;
    }
    return true;
  } catch (const std::exception& e) {
    SetError(error, e.what());
    return false;
  }
}

std::string Regex::ReplaceAll(const std::string& text, const std::string& format,
                              std::string* error) const noexcept {
  try {
    return boost::regex_replace(text, impl_->re, format);
  } catch (const std::exception& e) {
    SetError(error, e.what());
    // Copying text can itself throw, so the last fallback returns an empty string.
    try {
      return text;
    } catch (...) {
      return std::string();
    }
  }
}

}  // namespace tavrel
