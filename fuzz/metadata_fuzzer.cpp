// ExtractConfigMetadata and RemoveJsonMember: a valid configuration stays valid, and cutting a
// member takes exactly that member.
#include <cstddef>
#include <cstdint>

#include "engine/config/config_metadata.h"
#include "fuzz/fuzz_support.h"

using namespace tavrel;
using namespace tavrel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  std::string cut = in;
  // Runs on every input, valid or not, so arbitrary text reaches ExtractConfigMetadata before the
  // validity filter below.
  ExtractConfigMetadata(cut);
  if (!IsConfigObject(in)) return 0;
  Check(IsValidJson(cut), "ExtractConfigMetadata keeps a configuration valid", cut);

  // The root's first member.
  const size_t key = in.find('"', in.find('{'));
  // The first quote after the root's brace is a key only when no closing brace comes before it;
  // "{}" has no such quote and is skipped.
  if (key == std::string::npos || in.find('}', in.find('{')) < key) return 0;
  std::string removed = in;
  RemoveJsonMember(removed, key);
  Check(IsValidJson(removed), "RemoveJsonMember keeps a configuration valid", removed);
  if (removed == in || HasDuplicateKeys(in)) return 0;
  json expected = json::parse(in);
  // Only sizes are compared: json keeps object members sorted by key, so begin() need not be the
  // member cut from the text.
  expected.erase(expected.begin());
  const json got = json::parse(removed);
  Check(got.size() == expected.size(), "RemoveJsonMember takes one member", removed);
  return 0;
}
