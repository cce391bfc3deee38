#pragma once

// The byte-level reader and writer the standard codec serializer works through.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace flutter {

class ByteStreamReader {
 public:
  ByteStreamReader() = default;
  virtual ~ByteStreamReader() = default;

  virtual uint8_t ReadByte() = 0;
  virtual void ReadBytes(uint8_t* buffer, size_t length) = 0;
  // Skips to the next multiple of alignment, counted from the start of the message.
  virtual void ReadAlignment(uint8_t alignment) = 0;

  uint16_t ReadInt16() { return static_cast<uint16_t>(ReadLittleEndian(2)); }
  int32_t ReadInt32() { return static_cast<int32_t>(ReadLittleEndian(4)); }
  int64_t ReadInt64() { return static_cast<int64_t>(ReadLittleEndian(8)); }
  double ReadDouble() {
    const uint64_t bits = ReadLittleEndian(8);
    double value;
    static_assert(sizeof value == sizeof bits);
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  uint64_t ReadLittleEndian(int bytes) {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(ReadByte()) << (8 * i);
    return value;
  }
};

class ByteStreamWriter {
 public:
  ByteStreamWriter() = default;
  virtual ~ByteStreamWriter() = default;

  virtual void WriteByte(uint8_t byte) = 0;
  virtual void WriteBytes(const uint8_t* bytes, size_t length) = 0;
  // Pads with zeros to the next multiple of alignment, counted from the start of the message.
  virtual void WriteAlignment(uint8_t alignment) = 0;

  void WriteInt16(int16_t value) { WriteLittleEndian(static_cast<uint16_t>(value), 2); }
  void WriteInt32(int32_t value) { WriteLittleEndian(static_cast<uint32_t>(value), 4); }
  void WriteInt64(int64_t value) { WriteLittleEndian(static_cast<uint64_t>(value), 8); }
  void WriteDouble(double value) {
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteLittleEndian(bits, 8);
  }

 private:
  void WriteLittleEndian(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) WriteByte(static_cast<uint8_t>(value >> (8 * i)));
  }
};

}  // namespace flutter
