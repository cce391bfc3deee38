/*
 * Reproduces on Linux how Windows splits and interprets a command line. SplitWindowsCommandLine
 * and CmdInterpreterCommand both start with ParseProgramName, which consumes argv[0] and returns
 * the index just past it. The rest of the string is then either split into arguments or, after a
 * /C switch, returned whole. ExitCodeForSignal maps a POSIX signal to the status a crashed Windows
 * process would report, and InterpreterExitCode applies that mapping only to a shell status that
 * encodes one of the crash signals.
 */
#include "os/linux/command_line.h"

#include <cctype>
#include <csignal>
#include <cstdint>

namespace tavrel::os::linux_host {

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// argv[0]: quotes delimit, backslashes are plain characters.
size_t ParseProgramName(const std::string& s, std::string* out) {
  // Returns the index of the first blank outside quotes, or s.size(); for "a b" c (quoted a b,
  // then c) out becomes a b and the result is 5.
  size_t i = 0;
  bool quoted = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && IsBlank(c)) break;
    out->push_back(c);
  }
  return i;
}

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(const std::string& s) {
  std::vector<std::string> args;
  std::string current;
  size_t i = ParseProgramName(s, &current);
  // The program name is always pushed, so an empty line still yields one empty argument.
  args.push_back(current);

  while (true) {
    while (i < s.size() && IsBlank(s[i])) ++i;
    // Trailing blanks end the loop without adding an empty argument.
    if (i >= s.size()) break;
    current.clear();
    bool quoted = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (!quoted && IsBlank(c)) break;
      if (c == '\\') {
        // A run of n backslashes before a quote gives n/2 backslashes, and an odd n also makes
        // that quote literal: three backslashes and a quote give one backslash and a quote, while
        // two give one backslash and the quote toggles quoting.
        size_t n = 0;
        while (i < s.size() && s[i] == '\\') ++n, ++i;
        if (i < s.size() && s[i] == '"') {
          current.append(n / 2, '\\');
          if (n % 2 == 1) {
            current.push_back('"');
            continue;
          }
          // After the run, i is on the quote; stepping back lets the loop's ++i land on it again.
          --i;  // the quote is handled as a delimiter below
        } else {
          current.append(n, '\\');
          // i was left on the first character after the backslashes; stepping back lets the loop's
          // ++i process that character normally.
          --i;
        }
        continue;
      }
      if (c == '"') {
        // Inside quotes, a doubled quote gives one literal quote and quoting stays on.
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          current.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      current.push_back(c);
    }
    args.push_back(current);
  }
  return args;
}

std::optional<std::string> CmdInterpreterCommand(const std::string& command_line) {
  std::string name;
  size_t i = ParseProgramName(command_line, &name);
  // The name may carry a path with either separator; only its lower-cased base name is compared.
  size_t slash = name.find_last_of("\\/");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (base != "cmd.exe" && base != "cmd") return std::nullopt;
  while (i < command_line.size() && IsBlank(command_line[i])) ++i;
  // A /C or /c must follow the name's blanks; otherwise the result is nullopt, even for cmd.exe.
  if (i + 1 >= command_line.size() || command_line[i] != '/' ||
      (command_line[i + 1] != 'C' && command_line[i + 1] != 'c'))
    return std::nullopt;
  i += 2;
  while (i < command_line.size() && IsBlank(command_line[i])) ++i;
  // The rest is returned unsplit, and it is empty when nothing follows the switch.
  return command_line.substr(i);
}

// Any signal not listed, SIGTERM and SIGKILL among them, reports 1.
uint32_t ExitCodeForSignal(int signal_number) {
  switch (signal_number) {
    case SIGSEGV:
    case SIGBUS:
      return 0xC0000005u;  // STATUS_ACCESS_VIOLATION
    case SIGILL:
      return 0xC000001Du;  // STATUS_ILLEGAL_INSTRUCTION
    case SIGFPE:
      return 0xC0000094u;  // STATUS_INTEGER_DIVIDE_BY_ZERO
    case SIGABRT:
      return 3;  // what the C runtime's abort() exits with
    case SIGINT:
      return 0xC000013Au;  // STATUS_CONTROL_C_EXIT
    default:
      return 1;
  }
}

}  // namespace tavrel::os::linux_host

namespace tavrel::os::linux_host {

uint32_t InterpreterExitCode(int shell_status) {
  // Example: status 139 gives 11, which is SIGSEGV on Linux, so the result is 0xC0000005; a status
  // of 134 from SIGABRT is returned as 134.
  const int sig = shell_status - 128;
  if (sig == SIGSEGV || sig == SIGBUS || sig == SIGILL || sig == SIGFPE) return ExitCodeForSignal(sig);
  return static_cast<uint32_t>(shell_status);
}

}  // namespace tavrel::os::linux_host
