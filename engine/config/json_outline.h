#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

// Positions and indexes are 32 bits wide to keep the outline of a large text small; a text of 4 GiB
// or more gets an empty outline.
using JsonPos = uint32_t;
inline constexpr JsonPos kNoPos = static_cast<JsonPos>(-1);

// Deep enough for the members of a top-level section and the items of their arrays.
inline constexpr size_t kSectionDepth = 3;

// One value's place in the text: [begin, end); end is kNoPos when the value never ends.
struct JsonSpan {
  JsonPos begin = kNoPos;
  JsonPos end = kNoPos;
  JsonPos container = kNoPos;  // the object or array the value opens, if it is one
  char first = 0;              // '{', '[', '"' or the first character of a plain value
};

struct JsonMember {
  JsonPos key_pos = 0;  // the key's opening quote
  JsonPos key_end = 0;  // just past its closing quote
  JsonSpan value;
  JsonPos container = kNoPos;  // the object it belongs to
  JsonPos next = kNoPos;       // the object's next member
};

struct JsonElement {
  JsonSpan value;
  JsonPos next = kNoPos;  // the array's next element
};

struct JsonContainer {
  char kind = '{';  // '{' or '['
  JsonPos open = 0;
  JsonPos close = kNoPos;  // the closing bracket, kNoPos when it never closes
  JsonPos first = kNoPos, last = kNoPos;  // an object's members or an array's elements
};

// The objects, arrays and members of a configuration found in one pass. Strings, escapes and
// comments are honoured; text that is not JSON is skipped over as well as can be, so any text has
// an outline.
class JsonOutline {
 public:
  // The text must outlive the outline. Objects and arrays nested deeper than max_depth (the root
  // is at depth 1) are stepped over whole: they have a span but no outline of their own.
  explicit JsonOutline(std::string_view text, size_t max_depth = kNoPos);

  std::string_view Text() const { return text_; }
  // Every member of every object, in text order.
  const std::vector<JsonMember>& Members() const { return members_; }
  const JsonContainer& Container(size_t index) const { return containers_[index]; }
  // Whether the member's key, escapes decoded, is `key`.
  bool KeyIs(const JsonMember& m, std::string_view key) const;
  // The member's key with its escapes decoded.
  std::string Key(const JsonMember& m) const;
  // The first top-level object, or nullptr.
  const JsonContainer* Root() const;
  // The object or array a value opens, or nullptr when it opens none of that kind.
  const JsonContainer* ObjectOf(const JsonSpan& value) const { return Opened(value, '{'); }
  const JsonContainer* ArrayOf(const JsonSpan& value) const { return Opened(value, '['); }
  // An object's first direct member with that key, or nullptr.
  const JsonMember* Member(const JsonContainer* object, std::string_view key) const;

  template <typename F>
  void ForEachElement(const JsonContainer& array, F visit) const {
    for (JsonPos i = array.kind == '[' ? array.first : kNoPos; i != kNoPos; i = elements_[i].next)
      visit(elements_[i].value);
  }

 private:
  friend class OutlineBuilder;
  const JsonContainer* Opened(const JsonSpan& value, char kind) const;

  std::string_view text_;
  size_t max_depth_;
  std::vector<JsonContainer> containers_;
  std::vector<JsonMember> members_;
  std::vector<JsonElement> elements_;
  size_t root_ = kNoPos;
};

// Index just past the string whose opening quote is at `open`; npos when it never closes.
size_t JsonStringEnd(std::string_view text, size_t open);

// Index of the bracket closing the object or array opening at `open`, honouring strings; npos
// when it never closes or a bracket of the other kind closes first.
size_t JsonMatchingClose(std::string_view text, size_t open);

// The text of a string's contents with its escapes decoded (\uXXXX as UTF-8); an escape that is
// not one is kept as written.
std::string JsonUnescape(std::string_view inner);

// The contents of a JSON string for value: quote, backslash and control characters escaped.
std::string JsonEscape(std::string_view value);

// The decoded string whose span is given, when the span is a closed string.
bool JsonStringValue(std::string_view text, const JsonSpan& span, std::string* out);

// Inserts member (written with a trailing comma) after the bracket at `open`, without the comma when
// nothing but blanks comes before the closing bracket.
void InsertFirstItem(std::string& text, size_t open, std::string member);

}  // namespace tavrel
