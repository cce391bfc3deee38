// One program for the console-tool stand-ins; the name it is started under picks the tool.
#include <exception>
#include <iostream>

#include "os/linux/tools/console_tools.h"

namespace tavrel::tools {

// Returns a copy with each byte lowered through the unsigned char cast, since std::tolower is
// undefined for negative char values; bytes of multi-byte UTF-8 text are passed through unchanged
// in the C locale.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Only plain decimal digits are accepted, so an empty string, a sign or a space gives nullopt; the
// limit of nine digits keeps the largest accepted value, 999999999, below the uint32_t maximum, so
// std::stoul cannot overflow the cast.
std::optional<uint32_t> ParseCount(const std::string& text) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  return static_cast<uint32_t>(std::stoul(text));
}

// Only arguments from index first onward that contain '=' are kept, split at the first '=':
// "Mask=a=b" gives the key "mask" and the value "a=b". Keys are lowered and values are not, and a
// later duplicate key overwrites an earlier one.
std::map<std::string, std::string> NamedArguments(const std::vector<std::string>& args, size_t first) {
  std::map<std::string, std::string> named;
  for (size_t i = first; i < args.size(); ++i)
    if (const size_t eq = args[i].find('='); eq != std::string::npos)
      named[Lower(args[i].substr(0, eq))] = args[i].substr(eq + 1);
  return named;
}

}  // namespace tavrel::tools

int main(int argc, char** argv) {
  try {
    std::string name = argc > 0 ? argv[0] : "";
    // find_last_of returns npos when there is no '/', and npos + 1 wraps to 0, so the whole name
    // is kept.
    name = tavrel::tools::Lower(name.substr(name.find_last_of('/') + 1));
    // The size test keeps a bare ".exe" as it is, so it never becomes an empty name.
    if (name.size() > 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (name == "route") return tavrel::tools::RouteTool(args);
    if (name == "netsh") return tavrel::tools::NetshTool(args);
    if (name == "ipconfig") return tavrel::tools::IpconfigTool(args);
    std::cerr << name << ": not a console tool this program stands in for\n";
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "console tool: " << e.what() << "\n";
    return 1;
  }
}
