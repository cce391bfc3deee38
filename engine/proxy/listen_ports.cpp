#include "engine/proxy/listen_ports.h"

#include "engine/text/regex.h"
#include "engine/text/text_scan.h"

namespace tavrel {

namespace {

// [begin, end) of the "inbounds" array's contents; empty when there is none or it never closes.
std::pair<size_t, size_t> InboundsArray(const std::string& text) {
  static const Regex inbounds(R"re("inbounds"\s*:\s*\[)re");
  RegexMatch m;
  if (!inbounds.Search(text, &m)) return {0, 0};
  // begin lies just past the opening '[', which is why depth starts at 1.
  const size_t begin = m.Position(0) + m.Length(0);
  int depth = 1;
  bool in_string = false;
  for (size_t i = begin; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\') {
      ++i;
    } else if (c == '"') {
      in_string = !in_string;
    } else if (!in_string && (c == '[' || c == ']')) {
      depth += c == '[' ? 1 : -1;
      // Example: in "inbounds": [ {"a": [1]} ], the inner '[' raises depth to 2, its ']' lowers it
      // to 1, and the final ']' reaches 0 and returns the span.
      if (depth == 0) return {begin, i};
    }
  }
  // An array that never closes yields {0, 0}, which the caller's end > begin check treats as no
  // array.
  return {0, 0};
}

void AddMatches(const Regex& re, const std::string& text, std::set<int32_t>* ports) {
  re.ForEachMatch(text, [&](const RegexMatch& m) {
    // Numbers ParseInt32 rejects are dropped, and repeated ports collapse into one entry of the
    // set.
    if (auto v = text::ParseInt32(m.Str(1))) ports->insert(*v);
    return true;
  });
}

}  // namespace

std::set<int32_t> CoreListenPorts(const std::string& config) {
  static const Regex port(R"re("port"\s*:\s*(\d+))re");
  static const Regex loopback(R"(127\.0\.0\.1\s*:\s*(\d+))");
  std::set<int32_t> ports;
  const auto [begin, end] = InboundsArray(config);
  if (end > begin) AddMatches(port, config.substr(begin, end - begin), &ports);
  AddMatches(loopback, config, &ports);
  return ports;
}

PortProbe ListenPortProbe(const std::string& config, std::function<bool(int32_t)> is_free,
                          std::function<uint16_t()> find_free) {
  PortProbe probe;
  std::set<int32_t> listened = CoreListenPorts(config);
  listened.insert(kProxyApiPort);  // asked for the API member that may be added
  probe.is_free = [listened = std::move(listened), is_free = std::move(is_free)](int32_t port) {
    // Example: with listened {1080, 10085}, is_free(443) is true at once, while is_free(1080) asks
    // the system probe.
    return listened.count(port) == 0 || is_free(port);
  };
  probe.find_free = std::move(find_free);
  return probe;
}

}  // namespace tavrel
