#pragma once

#include <cstdint>

namespace tavrel::os {

// Move-only owner of one kernel handle (a HANDLE on Windows, a descriptor on Linux).
// Only os/ code looks at the raw value.
class Handle {
 public:
  static constexpr intptr_t kInvalid = -1;

  Handle() = default;
  explicit Handle(intptr_t value) : value_(value == 0 && kNullIsInvalid ? kInvalid : value) {}
  ~Handle() { Close(); }
  Handle(Handle&& other) noexcept : value_(other.Release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      Close();
      value_ = other.Release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  bool Valid() const { return value_ != kInvalid; }
  intptr_t Get() const { return value_; }
  intptr_t Release() {
    intptr_t v = value_;
    value_ = kInvalid;
    return v;
  }
  void Close();

 private:
#ifdef _WIN32
  static constexpr bool kNullIsInvalid = true;  // CreateProcess and friends use null for "none"
#else
  static constexpr bool kNullIsInvalid = false;  // descriptor 0 is a real descriptor
#endif
  intptr_t value_ = kInvalid;
};

}  // namespace tavrel::os
