/*
 * Converts EncodableValue to and from the standard codec's byte form, where each value is a type
 * byte followed by its payload. Sizes use a variable-length prefix, and fixed-width numbers are
 * padded to their own width. ReadValue reads the type byte, and the virtual ReadValueOfType
 * decodes the payload, recursing for lists and maps. WriteValue visits the variant and writes the
 * matching type byte and payload. Reader and writer must agree on every alignment step, or each
 * value after it is read from a shifted offset.
 */
#include "flutter/standard_codec_serializer.h"

#include <cstring>
#include <stdexcept>
#include <string>

namespace flutter {
namespace {

// The type byte that leads each value.
enum Type : uint8_t {
  kNull = 0,
  kTrue = 1,
  kFalse = 2,
  kInt32 = 3,
  kInt64 = 4,
  kFloat64 = 6,
  kString = 7,
  kUInt8List = 8,
  kInt32List = 9,
  kInt64List = 10,
  kFloat64List = 11,
  kList = 12,
  kMap = 13,
  kFloat32List = 14,
};

// Multi-byte elements are aligned to their own width before the first element, matching the
// padding that WriteVector emits.
template <typename Element>
std::vector<Element> ReadVector(size_t count, ByteStreamReader* stream) {
  // Grown as the bytes arrive: a forged count in a short message ends in an error, not a huge allocation.
  std::vector<Element> values;
  if constexpr (sizeof(Element) > 1) stream->ReadAlignment(sizeof(Element));
  for (size_t i = 0; i < count; ++i) {
    uint8_t bytes[sizeof(Element)];
    stream->ReadBytes(bytes, sizeof bytes);
    Element value;
    std::memcpy(&value, bytes, sizeof bytes);  // the format is little-endian, as are both targets
    values.push_back(value);
  }
  return values;
}

template <typename Element>
void WriteVector(const std::vector<Element>& values, ByteStreamWriter* stream) {
  if constexpr (sizeof(Element) > 1) stream->WriteAlignment(sizeof(Element));
  // An empty vector writes only the alignment padding and no element bytes.
  if (!values.empty()) {
    stream->WriteBytes(reinterpret_cast<const uint8_t*>(values.data()), values.size() * sizeof(Element));
  }
}

}  // namespace

StandardCodecSerializer::StandardCodecSerializer() = default;
StandardCodecSerializer::~StandardCodecSerializer() = default;

// One shared serializer for the process; the codecs fall back to it when given null.
const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static const StandardCodecSerializer instance;
  return instance;
}

EncodableValue StandardCodecSerializer::ReadValue(ByteStreamReader* stream) const {
  return ReadValueOfType(stream->ReadByte(), stream);
}

EncodableValue StandardCodecSerializer::ReadValueOfType(uint8_t type, ByteStreamReader* stream) const {
  switch (type) {
    case kNull:
      return EncodableValue();
    case kTrue:
      return EncodableValue(true);
    case kFalse:
      return EncodableValue(false);
    case kInt32:
      return EncodableValue(stream->ReadInt32());
    case kInt64:
      return EncodableValue(stream->ReadInt64());
    case kFloat64:
      // Doubles are padded to an 8-byte boundary before the value, exactly as WriteValue pads
      // them.
      stream->ReadAlignment(8);
      return EncodableValue(stream->ReadDouble());
    case kString: {
      const std::vector<uint8_t> bytes = ReadVector<uint8_t>(ReadSize(stream), stream);
      // The bytes become the string as they are, without any check of their encoding.
      return EncodableValue(std::string(bytes.begin(), bytes.end()));
    }
    case kUInt8List:
      return EncodableValue(ReadVector<uint8_t>(ReadSize(stream), stream));
    case kInt32List:
      return EncodableValue(ReadVector<int32_t>(ReadSize(stream), stream));
    case kInt64List:
      return EncodableValue(ReadVector<int64_t>(ReadSize(stream), stream));
    case kFloat64List:
      return EncodableValue(ReadVector<double>(ReadSize(stream), stream));
    case kFloat32List:
      return EncodableValue(ReadVector<float>(ReadSize(stream), stream));
    case kList: {
      // Each element is a full value with its own type byte, so lists can nest and mix types.
      const size_t count = ReadSize(stream);
      EncodableList list;
      for (size_t i = 0; i < count; ++i) list.push_back(ReadValue(stream));
      return EncodableValue(std::move(list));
    }
    case kMap: {
      const size_t count = ReadSize(stream);
      EncodableMap map;
      for (size_t i = 0; i < count; ++i) {
        // The key is read before its value; a repeated key keeps the last value read. For example,
        // count 2 with keys "a" and "a" yields one entry.
        EncodableValue key = ReadValue(stream);
        map[std::move(key)] = ReadValue(stream);
      }
      return EncodableValue(std::move(map));
    }
  }
  // Type bytes not handled above end here; because ReadValueOfType is virtual, a subclass can
  // decode further types before deferring to this method.
  throw std::invalid_argument("unknown value type " + std::to_string(type));
}

size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  const uint8_t byte = stream->ReadByte();
  // Sizes below 254 are the byte itself, 254 announces a 16-bit size and 255 a 32-bit one. For
  // example, a 300-byte string's size is read as 254 and then 300.
  if (byte < 254) return byte;
  if (byte == 254) return stream->ReadInt16();
  return static_cast<uint32_t>(stream->ReadInt32());
}

void StandardCodecSerializer::WriteSize(size_t size, ByteStreamWriter* stream) const {
  // Mirrors ReadSize: 253 takes one byte, 254 through 65535 take the 254 marker plus two bytes,
  // and larger sizes take 255 plus four.
  if (size < 254) {
    stream->WriteByte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    stream->WriteByte(254);
    stream->WriteInt16(static_cast<int16_t>(size));
  } else {
    stream->WriteByte(255);
    stream->WriteInt32(static_cast<int32_t>(size));
  }
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value, ByteStreamWriter* stream) const {
  std::visit(
      [this, stream](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::monostate>) {
          stream->WriteByte(kNull);
        } else if constexpr (std::is_same_v<V, bool>) {
          stream->WriteByte(v ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<V, int32_t>) {
          stream->WriteByte(kInt32);
          stream->WriteInt32(v);
        } else if constexpr (std::is_same_v<V, int64_t>) {
          stream->WriteByte(kInt64);
          stream->WriteInt64(v);
        } else if constexpr (std::is_same_v<V, double>) {
          stream->WriteByte(kFloat64);
          stream->WriteAlignment(8);
          stream->WriteDouble(v);
        } else if constexpr (std::is_same_v<V, std::string>) {
          stream->WriteByte(kString);
          WriteSize(v.size(), stream);
          // The string's bytes follow the size prefix raw, with no terminator.
          stream->WriteBytes(reinterpret_cast<const uint8_t*>(v.data()), v.size());
        } else if constexpr (std::is_same_v<V, EncodableList>) {
          stream->WriteByte(kList);
          WriteSize(v.size(), stream);
          // Elements are written recursively in order, each with its own type byte, as
          // ReadValueOfType expects.
          for (const EncodableValue& item : v) WriteValue(item, stream);
        } else if constexpr (std::is_same_v<V, EncodableMap>) {
          stream->WriteByte(kMap);
          WriteSize(v.size(), stream);
          for (const auto& [key, item] : v) {
            WriteValue(key, stream);
            WriteValue(item, stream);
          }
        } else {
          using Element = typename V::value_type;
          // The element type of the typed list picks the type byte; any element type other than
          // the four named maps to the float list type.
          constexpr Type type = std::is_same_v<Element, uint8_t>   ? kUInt8List
                                : std::is_same_v<Element, int32_t> ? kInt32List
                                : std::is_same_v<Element, int64_t> ? kInt64List
                                : std::is_same_v<Element, double>  ? kFloat64List
                                                                   : kFloat32List;
          stream->WriteByte(type);
          WriteSize(v.size(), stream);
          WriteVector(v, stream);
        }
      },
      static_cast<const internal::EncodableValueVariant&>(value));
}

}  // namespace flutter
