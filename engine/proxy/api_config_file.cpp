/*
 * File-level wrappers around the text rewrite. They read the whole configuration and build a probe
 * that treats only the core's own listening ports as busy. They then run InjectApiConfigText and
 * write the text back only when it reports a change.
 */
#include "engine/proxy/api_config_file.h"

#include <fstream>
#include <sstream>

#include "engine/proxy/api_config_injection.h"
#include "engine/proxy/listen_ports.h"
#include "os/local_ports.h"

namespace tavrel {

namespace fs = std::filesystem;

std::optional<std::string> ReadTextFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool InjectApiConfigFile(const fs::path& path, std::optional<std::string>* api_address) {
  std::error_code ec;
  if (!fs::exists(path, ec)) return false;
  const auto text = ReadTextFile(path);
  if (!text) return false;
  const PortProbe probe = ListenPortProbe(*text, os::IsLocalPortFree, os::FindFreeLocalPort);
  const ApiConfigInjection result = InjectApiConfigText(*text, probe);
  // When nothing changed the file is left alone, but api_address is still assigned, and it is
  // empty when no API member was added.
  if (result.write_file) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out << result.text;
    // A failed flush returns false before api_address is assigned, so the caller's value stays as
    // it was.
    if (!out.flush()) return false;
  }
  *api_address = result.api_address;
  return true;
}

std::optional<std::string> DetectApiAddressFile(const fs::path& path) {
  const auto text = ReadTextFile(path);
  if (!text) return std::nullopt;
  return DetectApiAddressText(*text);
}

}  // namespace tavrel
