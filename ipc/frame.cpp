/*
 * Length-prefixed frames over a ByteStream. ReadFrame reads a four-byte little-endian length
 * through ReadU32, then exactly that many bytes through ReadExact; WriteFrame mirrors this with
 * WriteU32 and WriteAll. Both loops repeat partial transfers and treat a zero-byte transfer as
 * failure, so a closed pipe ends them instead of spinning.
 */
#include "ipc/frame.h"

#include <algorithm>

#include "ipc/command.h"

namespace tavrel::ipc {

const char* CommandWord(uint32_t code) {
  switch (code) {
    case static_cast<uint32_t>(Command::kPing):
      return "ping";
    case static_cast<uint32_t>(Command::kStart):
      return "start";
    case static_cast<uint32_t>(Command::kStop):
      return "stop";
    case static_cast<uint32_t>(Command::kStatus):
      return "status";
    default:
      return "unknown";
  }
}

bool ReadExact(ByteStream& stream, char* buffer, size_t count) {
  size_t done = 0;
  while (done < count) {
    size_t got = 0;
    // Zero bytes means the end of the stream; without this check, a closed pipe would keep the
    // loop running forever.
    if (!stream.Read(buffer + done, count - done, &got) || got == 0) return false;
    done += got;
  }
  return true;
}

bool WriteAll(ByteStream& stream, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    size_t written = 0;
    if (!stream.Write(data + done, size - done, &written) || written == 0) return false;
    done += written;
  }
  return true;
}

bool ReadU32(ByteStream& stream, uint32_t* value) {
  unsigned char b[4];
  if (!ReadExact(stream, reinterpret_cast<char*>(b), 4)) return false;
  *value = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool WriteU32(ByteStream& stream, uint32_t value) {
  const char b[4] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff),
                     static_cast<char>(value >> 16 & 0xff), static_cast<char>(value >> 24 & 0xff)};
  return WriteAll(stream, b, 4);
}

bool ReadFrame(ByteStream& stream, std::string* text) {
  uint32_t n = 0;
  if (!ReadU32(stream, &n)) return false;
  // The limit is checked before the buffer is allocated, so a corrupt length such as 0xFFFFFFFF
  // fails without reserving about 4 GiB.
  if (n > kMaxFrameBytes) return false;
  std::string buffer(n, '\0');
  if (n > 0 && !ReadExact(stream, buffer.data(), n)) return false;
  *text = std::move(buffer);
  return true;
}

bool WriteFrame(ByteStream& stream, const std::string& text) {
  // Checked before the header goes out, so nothing is written for a frame that the reader would
  // refuse.
  if (text.size() > kMaxFrameBytes) return false;
  if (!WriteU32(stream, static_cast<uint32_t>(text.size()))) return false;
  return text.empty() || WriteAll(stream, text.data(), text.size());
}

}  // namespace tavrel::ipc
