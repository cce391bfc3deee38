// Embedding the blocked applications and reading them back. The input is the list, one path per
// line, optionally followed by a NUL and the configuration to embed into.
#include <cstddef>
#include <cstdint>

#include "engine/config/config_metadata.h"
#include "fuzz/fuzz_support.h"
#include "plugin/blocked_apps.h"

using namespace tavrel;
using namespace tavrel::fuzz;

namespace {

constexpr char kDefaultConfig[] = "{\n  \"log\": {\"loglevel\": \"warning\"},\n  \"outbounds\": []\n}";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in = Input(data, size);
  const size_t nul = in.find('\0');
  const std::string names = in.substr(0, nul);
  const std::string config = nul == std::string::npos ? std::string(kDefaultConfig) : in.substr(nul + 1);

  flutter::EncodableList list;
  std::vector<std::string> expected;
  size_t from = 0;
  while (from <= names.size()) {
    const size_t end = std::min(names.find('\n', from), names.size());
    const std::string path = names.substr(from, end - from);
    list.emplace_back(path);
    if (!path.empty() && !BasenameExe(path).empty()) expected.push_back(BasenameExe(path));
    from = end + 1;
  }
  const flutter::EncodableMap args{{flutter::EncodableValue("blocked_apps"), flutter::EncodableValue(list)}};
  const std::string embedded = EmbedBlockedAppsMeta(config, &args);
  std::string extracted = embedded;
  const ConfigMetadata meta = ExtractConfigMetadata(extracted);

  // The configuration's own metadata would be read and cut as well.
  if (!IsConfigObject(config) || config.find_first_not_of(" \t\r\n") != config.find('{') ||
      config.find("tavrel") != std::string::npos)
    return 0;
  Check(meta.blocked_apps == expected, "the blocked applications come back as embedded", embedded);
  if (!IsUtf8(names)) return 0;  // nothing to say about the validity of such text
  Check(IsValidJson(embedded), "embedding keeps a configuration valid", embedded);
  Check(json::parse(extracted) == json::parse(config), "reading the list back restores the configuration", extracted);
  return 0;
}
