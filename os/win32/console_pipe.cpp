/*
 * Runs a shell command and collects everything it writes to standard output into a string.
 */
#include "os/console_pipe.h"

#include <cstdio>

namespace tavrel::os {

bool ReadCommandOutput(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = ::_popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[256];
  // Reads until fread returns zero. True means only that the pipe opened, because the _pclose
  // result is not examined.
  for (size_t got; (got = std::fread(buf, 1, sizeof(buf), pipe)) > 0;) output->append(buf, got);
  ::_pclose(pipe);
  return true;
}

}  // namespace tavrel::os
