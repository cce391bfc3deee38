/*
 * Builds, in one left-to-right pass, a flat outline of a JSON-like text, and provides the string,
 * bracket and escape helpers that other code uses to edit such text. OutlineBuilder skips blanks
 * and comments and keeps a stack of open containers. Each stack frame has a phase that says
 * whether a key, colon, value or comma comes next. Containers, members and elements are appended
 * to the outline's vectors, and siblings are chained by index through next. Each value's span is
 * written into the member or element slot that TakeSlot hands out. Containers deeper than
 * max_depth are followed only by a string of pending closers until they end.
 */
#include "engine/config/json_outline.h"

#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

// Index of the first character from i that is neither a blank nor inside a comment.
size_t SkipBlanks(std::string_view t, size_t i) {
  while (i < t.size()) {
    if (text::IsJsonBlank(t[i])) {
      ++i;
    } else if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '/') {
      const size_t line_end = t.find('\n', i);
      i = line_end == std::string_view::npos ? t.size() : line_end + 1;
    } else if (t[i] == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      const size_t end = t.find("*/", i + 2);
      i = end == std::string_view::npos ? t.size() : end + 2;
    } else {
      // A '/' that starts no comment stops the skip and is left for the caller.
      break;
    }
  }
  return i;
}

// Ends a bare value such as true or 12; '"' and '/' are included so a value stops where a string
// or comment begins.
bool IsDelimiter(char c) {
  return text::IsJsonBlank(c) || c == ',' || c == ':' || c == '{' || c == '}' || c == '[' || c == ']' ||
         c == '"' || c == '/';
}

// Writes the code point as 1 to 4 UTF-8 bytes; for example 0xE9 gives 0xC3 0xA9.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Reads exactly four hex digits in either case starting at `at`, so "00e9" gives 233; on a short
// or non-hex run it returns false and leaves *value untouched.
bool ReadHex4(std::string_view s, size_t at, uint32_t* value) {
  if (at + 4 > s.size()) return false;
  uint32_t v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    const char c = s[i];
    const int digit = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
    if (digit < 0) return false;
    v = v * 16 + static_cast<uint32_t>(digit);
  }
  *value = v;
  return true;
}

}  // namespace

class OutlineBuilder {
 public:
  explicit OutlineBuilder(JsonOutline* o) : o_(*o), t_(o->text_) {}

  void Run() {
    // Positions are 32-bit and kNoPos is reserved, so a text this long keeps an empty outline.
    if (t_.size() >= kNoPos) return;
    size_t i = 0;
    while ((i = SkipBlanks(t_, i)) < t_.size()) {
      const char c = t_[i];
      if (c == '"') {
        // Strings are handled before anything else so that brackets, colons and commas inside them
        // are ignored. An unclosed string still gets its span, with end kNoPos, and then the scan
        // stops.
        const size_t end = JsonStringEnd(t_, i);
        OnString(i, end);
        if (end == std::string_view::npos) break;
        i = end;
        continue;
      }
      if (!hidden_.empty()) {
        StepOverHidden(c, i);
      } else if (c == '{' || c == '[') {
        Open(c, i);
      } else if (c == '}' || c == ']') {
        Close(c, i);
      } else if (c == ':') {
        OnColon();
      } else if (c == ',') {
        // A comma moves the frame back to expecting the next key (object) or the next value
        // (array).
        if (!stack_.empty()) stack_.back().phase = Top().kind == '{' ? kKey : kValue;
      } else {
        size_t end = i;
        while (end < t_.size() && !IsDelimiter(t_[end])) ++end;
        // Only a '/' that starts no comment reaches here as a delimiter; taking one character
        // keeps the loop moving.
        if (end == i) end = i + 1;
        // The value is recorded only where a slot is open, so a bare word in an object's key
        // position leaves no trace.
        if (JsonSpan* span = Place(TakeSlot())) *span = JsonSpan{Pos(i), Pos(end), kNoPos, c};
        i = end;
        continue;
      }
      ++i;
    }
  }

 private:
  // Where a value goes: a member or an element (by index), or nowhere (top level).
  struct Slot {
    bool member = false;
    JsonPos index = kNoPos;
  };
  // kKey waits for a key string, kColon for the colon after it, kValue for the member's value, and
  // kAfter for a comma.
  enum Phase { kKey, kColon, kValue, kAfter };
  // owner is the slot holding this container's span, so Close can set its end; key_open and
  // key_end hold the last key until its colon arrives.
  struct Frame {
    JsonPos container;
    Slot owner;
    Phase phase;
    JsonPos key_open = 0, key_end = 0;
  };

  // Every other position fits in 32 bits because Run gives up on texts of kNoPos characters or
  // more.
  static JsonPos Pos(size_t at) { return at == std::string_view::npos ? kNoPos : static_cast<JsonPos>(at); }

  // Valid only while the stack is non-empty.
  JsonContainer& Top() { return o_.containers_[stack_.back().container]; }

  // Links item `index` as the container's last member or element.
  template <typename Items>
  void Link(JsonContainer& c, Items& items, JsonPos index) {
    // Appends to a singly linked list: the first item sets first, and each later one is chained
    // from the old last.
    if (c.last == kNoPos)
      c.first = index;
    else
      items[c.last].next = index;
    c.last = index;
  }

  // The slot the next value fills, or none when no value is expected here.
  Slot TakeSlot() {
    // Top-level values get no slot; the root is found by Open instead.
    if (stack_.empty()) return Slot{};
    Frame& f = stack_.back();
    JsonContainer& c = Top();
    if (c.kind == '{') {
      // In an object a slot exists only straight after a colon; OnColon already created the
      // member, so it is c.last.
      if (f.phase != kValue) return Slot{};
      f.phase = kAfter;
      return Slot{true, c.last};
    }
    // In an array every value gets a fresh element whatever the phase, even two values with no
    // comma between them.
    f.phase = kAfter;
    o_.elements_.emplace_back();
    const JsonPos index = Pos(o_.elements_.size() - 1);
    Link(c, o_.elements_, index);
    return Slot{false, index};
  }

  JsonSpan* Place(const Slot& s) {
    if (s.index == kNoPos) return nullptr;
    return s.member ? &o_.members_[s.index].value : &o_.elements_[s.index].value;
  }

  void OnString(size_t open, size_t end) {
    if (!hidden_.empty()) return;
    // While a key or colon is expected, a string becomes the key; a second string before the colon
    // replaces the first.
    if (!stack_.empty() && Top().kind == '{' && (stack_.back().phase == kKey || stack_.back().phase == kColon)) {
      Frame& f = stack_.back();
      // An unclosed key leaves the phase at kKey, so OnColon never creates a member from it and
      // every member's key is closed.
      f.phase = end == std::string_view::npos ? kKey : kColon;
      f.key_open = Pos(open);
      f.key_end = Pos(end);
      return;
    }
    if (JsonSpan* span = Place(TakeSlot())) *span = JsonSpan{Pos(open), Pos(end), kNoPos, '"'};
  }

  void OnColon() {
    // A colon counts only after a key; the member is created here, and its value span stays at its
    // defaults until a value arrives.
    if (stack_.empty() || Top().kind != '{' || stack_.back().phase != kColon) return;
    Frame& f = stack_.back();
    JsonMember m;
    m.key_pos = f.key_open;
    m.key_end = f.key_end;
    m.container = f.container;
    o_.members_.push_back(m);
    Link(Top(), o_.members_, Pos(o_.members_.size() - 1));
    f.phase = kValue;
  }

  void Open(char kind, size_t at) {
    // The slot is taken before the depth check so the parent moves on even when this container is
    // hidden.
    const Slot owner = TakeSlot();
    // The stack holds the outlined containers around this one. With max_depth 3, containers at
    // depths 1 to 3 are outlined and the fourth is hidden.
    if (stack_.size() >= o_.max_depth_) {
      hidden_.push_back(kind == '{' ? '}' : ']');
      hidden_owner_ = owner;
      // A hidden container's span has no container index, so ObjectOf and ArrayOf return nullptr
      // for it.
      if (JsonSpan* span = Place(owner)) *span = JsonSpan{Pos(at), kNoPos, kNoPos, kind};
      return;
    }
    const JsonPos index = Pos(o_.containers_.size());
    o_.containers_.push_back(JsonContainer{kind, Pos(at), kNoPos, kNoPos, kNoPos});
    if (JsonSpan* span = Place(owner)) *span = JsonSpan{Pos(at), kNoPos, index, kind};
    // The root is the first top-level object; a top-level array before it does not count.
    if (stack_.empty() && kind == '{' && o_.root_ == kNoPos) o_.root_ = index;
    stack_.push_back(Frame{index, owner, kind == '{' ? kKey : kValue});
  }

  void Close(char closer, size_t at) {
    if (stack_.empty() || Top().kind != (closer == '}' ? '{' : '[')) return;  // stray bracket
    // close is the bracket itself, while the owner's span end is one past it.
    Top().close = Pos(at);
    const Slot owner = stack_.back().owner;
    stack_.pop_back();
    if (JsonSpan* span = Place(owner)) span->end = Pos(at + 1);
  }

  // Inside a container too deep to outline: only its brackets are followed, to find its end.
  void StepOverHidden(char c, size_t at) {
    // Nested brackets push their closers; a closer other than the awaited one is ignored.
    if (c == '{' || c == '[') {
      hidden_.push_back(c == '{' ? '}' : ']');
    } else if (c == hidden_.back()) {
      hidden_.pop_back();
      // When the outermost hidden container closes, its owner's span gets its end.
      if (JsonSpan* span = hidden_.empty() ? Place(hidden_owner_) : nullptr) span->end = Pos(at + 1);
    }
  }

  JsonOutline& o_;
  std::string_view t_;
  std::vector<Frame> stack_;
  std::string hidden_;  // the closers a hidden container still waits for
  Slot hidden_owner_;
};

// The whole outline is built here, so every query sees the final vectors.
JsonOutline::JsonOutline(std::string_view text, size_t max_depth) : text_(text), max_depth_(max_depth) {
  OutlineBuilder(this).Run();
}

const JsonContainer* JsonOutline::Root() const {
  return root_ == kNoPos ? nullptr : &containers_[root_];
}

const JsonContainer* JsonOutline::Opened(const JsonSpan& value, char kind) const {
  if (value.container == kNoPos || containers_[value.container].kind != kind) return nullptr;
  return &containers_[value.container];
}

std::string JsonOutline::Key(const JsonMember& m) const {
  // The key's contents lie between its quotes. For example, key_pos 10 and key_end 14 give
  // substr(11, 2).
  return JsonUnescape(text_.substr(m.key_pos + 1, m.key_end - m.key_pos - 2));
}

bool JsonOutline::KeyIs(const JsonMember& m, std::string_view key) const {
  const std::string_view raw = text_.substr(m.key_pos + 1, m.key_end - m.key_pos - 2);
  // Without a backslash the raw text is compared directly, with no decoding or allocation.
  if (raw.find('\\') == std::string_view::npos) return raw == key;
  return JsonUnescape(raw) == key;
}

const JsonMember* JsonOutline::Member(const JsonContainer* object, std::string_view key) const {
  if (!object || object->kind != '{') return nullptr;
  // Only direct members are walked, in text order; of duplicate keys, only the first is ever
  // returned.
  for (JsonPos i = object->first; i != kNoPos; i = members_[i].next)
    if (KeyIs(members_[i], key)) return &members_[i];
  return nullptr;
}

size_t JsonStringEnd(std::string_view text, size_t open) {
  for (size_t i = open + 1; i < text.size(); ++i) {
    // A backslash skips the next character, so \" does not close the string.
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return i + 1;
  }
  return std::string_view::npos;
}

size_t JsonMatchingClose(std::string_view text, size_t open) {
  std::string closers;
  size_t i = open;
  while ((i = SkipBlanks(text, i)) < text.size()) {
    const char c = text[i];
    if (c == '"') {
      i = JsonStringEnd(text, i);
      if (i == std::string_view::npos) return i;
      continue;
    }
    if (c == '{' || c == '[') {
      closers.push_back(c == '{' ? '}' : ']');
    } else if (c == '}' || c == ']') {
      // Unlike the outline builder, a mismatched closer fails the whole match instead of being
      // skipped.
      if (closers.empty() || closers.back() != c) return std::string_view::npos;
      closers.pop_back();
      if (closers.empty()) return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

std::string JsonUnescape(std::string_view inner) {
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    // A backslash that ends the text is kept as written.
    if (inner[i] != '\\' || i + 1 >= inner.size()) {
      out.push_back(inner[i]);
      continue;
    }
    const char e = inner[i + 1];
    // The two tables line up: the position of e in simple picks the decoded character, so 'n' at
    // index 5 gives '\n'.
    const char* simple = "\"\\/bfnrt";
    const char* decoded = "\"\\/\b\f\n\r\t";
    if (const char* p = std::char_traits<char>::find(simple, 8, e)) {
      out.push_back(decoded[p - simple]);
      ++i;
      continue;
    }
    uint32_t cp = 0, low = 0;
    // The backslash is kept, and the next iteration copies the escape letter as an ordinary
    // character.
    if (e != 'u' || !ReadHex4(inner, i + 2, &cp)) {
      out.push_back('\\');
      continue;
    }
    // i now sits on the last hex digit, and the loop's ++i steps past it.
    i += 5;
    if (cp >= 0xD800 && cp < 0xDC00 && inner.substr(i + 1, 2) == "\\u" &&
        ReadHex4(inner, i + 3, &low) && low >= 0xDC00 && low < 0xE000) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      i += 6;
    }
    AppendUtf8(&out, cp);
  }
  return out;
}

std::string JsonEscape(std::string_view value) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (u < 0x20) {
      out += "\\u00";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

bool JsonStringValue(std::string_view text, const JsonSpan& span, std::string* out) {
  // Only a closed string span qualifies; its contents lie between begin+1 and end-1.
  if (span.first != '"' || span.end == kNoPos) return false;
  *out = JsonUnescape(text.substr(span.begin + 1, span.end - span.begin - 2));
  return true;
}

void InsertFirstItem(std::string& text, size_t open, std::string member) {
  // Blanks and comments after the bracket are skipped to see whether the container is empty.
  const size_t next = SkipBlanks(text, open + 1);
  if (next < text.size() && (text[next] == '}' || text[next] == ']')) {
    size_t last = member.size();
    while (last > 0 && text::IsJsonBlank(member[last - 1])) --last;
    // Only the comma at the member's end, after any trailing blanks, is dropped. For example "{}"
    // with "\"a\":1," becomes "{\"a\":1}".
    if (last > 0 && member[last - 1] == ',') member.erase(last - 1, 1);
  }
  // The member goes directly after the bracket, ahead of any existing items.
  text.insert(open + 1, member);
}

}  // namespace tavrel
