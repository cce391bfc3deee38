#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tavrel::ipc {

// One side of a connected pipe. Read reports 0 bytes only at the end of the stream.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual bool Read(char* buffer, size_t capacity, size_t* got) = 0;
  virtual bool Write(const char* data, size_t size, size_t* written) = 0;
};

// Repeats reads until count bytes have arrived; false on a failed read or the end of the stream.
bool ReadExact(ByteStream& stream, char* buffer, size_t count);
// Repeats writes until every byte is out.
bool WriteAll(ByteStream& stream, const char* data, size_t size);

bool ReadU32(ByteStream& stream, uint32_t* value);
bool WriteU32(ByteStream& stream, uint32_t value);

// A little-endian 32-bit length and that many bytes. A length above kMaxFrameBytes fails before
// any of its bytes are read.
bool ReadFrame(ByteStream& stream, std::string* text);
bool WriteFrame(ByteStream& stream, const std::string& text);

}  // namespace tavrel::ipc
