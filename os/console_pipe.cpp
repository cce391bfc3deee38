// The hidden runner's pipe instead of _popen, which hands every inheritable handle to cmd.exe and
// flashes a console window in a GUI process.
#include "os/console_pipe.h"

#include "os/process.h"
#include "os/win_constants.h"

namespace tavrel::os {

bool ReadCommandOutput(const std::string& command, std::string* output) {
  output->clear();
  PipeReader reader;
  Handle writer;
  if (!CreateOutputPipe(&reader, &writer)) return false;
  ProcessOptions options;
  options.inherit_handles = true;
  options.stdout_handle = &writer;
  Process child;
  if (CreateHiddenInterpreter(command, options, &child) != 0) return false;
  writer.Close();
  char buf[256];
  for (size_t got; reader.Read(buf, sizeof(buf), &got) && got > 0;) output->append(buf, got);
  child.Wait(kInfinite);
  return true;
}

}  // namespace tavrel::os
