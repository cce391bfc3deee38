/*
 * Reads and writes the codec's byte streams over memory: the reader walks a borrowed byte range
 * with a cursor that advances only after a bounds check, and the writer appends to a caller-owned
 * vector. Neither owns its storage, so the bytes and the vector must outlive them.
 */
#pragma once

// Byte streams over a vector, as the codecs use them.
#include <cstring>
#include <stdexcept>
#include <vector>

#include "flutter/byte_streams.h"

namespace flutter {

class ByteBufferStreamReader : public ByteStreamReader {
 public:
  ByteBufferStreamReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

  uint8_t ReadByte() override {
    Need(1);
    return bytes_[location_++];
  }
  void ReadBytes(uint8_t* buffer, size_t length) override {
    Need(length);
    if (length > 0) std::memcpy(buffer, bytes_ + location_, length);
    location_ += length;
  }
  void ReadAlignment(uint8_t alignment) override {
    // With location_ 5 and alignment 8, mod is 5, and the cursor skips 3 bytes to reach 8.
    const size_t mod = location_ % alignment;
    if (mod) {
      Need(alignment - mod);
      location_ += alignment - mod;
    }
  }

  size_t Remaining() const { return size_ - location_; }

 private:
  // A truncated message is an error the codec reports, never a read past the buffer.
  void Need(size_t length) const {
    // Compares against the bytes left rather than adding to location_, so a huge length cannot
    // wrap around.
    if (length > size_ - location_) throw std::out_of_range("message truncated");
  }

  const uint8_t* bytes_;
  size_t size_;
  size_t location_ = 0;
};

class ByteBufferStreamWriter : public ByteStreamWriter {
 public:
  explicit ByteBufferStreamWriter(std::vector<uint8_t>* buffer) : buffer_(buffer) {}

  void WriteByte(uint8_t byte) override { buffer_->push_back(byte); }
  void WriteBytes(const uint8_t* bytes, size_t length) override {
    if (length > 0) buffer_->insert(buffer_->end(), bytes, bytes + length);
  }
  void WriteAlignment(uint8_t alignment) override {
    // Aligns on the vector's whole size, so bytes already in it count: 5 bytes at alignment 4 get
    // 3 zeros.
    const size_t mod = buffer_->size() % alignment;
    if (mod) buffer_->insert(buffer_->end(), alignment - mod, 0);
  }

 private:
  std::vector<uint8_t>* buffer_;
};

}  // namespace flutter
