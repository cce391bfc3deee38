#include "engine/vpn/child_start.h"

#include <iostream>

namespace tavrel {

uint32_t StartChildWithPipes(const std::string& command_line, const std::filesystem::path& dir,
                             const PipeMessages& messages, ChildProcess* child) {
  os::Handle out_write, err_write;
  if (!os::CreateOutputPipe(&child->stdout_read, &out_write))
    std::cerr << messages.stdout_failed << std::endl;
  if (!os::CreateOutputPipe(&child->stderr_read, &err_write))
    std::cerr << messages.stderr_failed << std::endl;
  os::ProcessOptions options;
  options.working_directory = dir;
  options.inherit_handles = true;  // the two write ends only
  options.stdout_handle = out_write.Valid() ? &out_write : nullptr;
  options.stderr_handle = err_write.Valid() ? &err_write : nullptr;
  const uint32_t error = os::CreateHiddenProcess(command_line, options, &child->process);
  if (error != 0) {
    child->stdout_read.Close();
    child->stderr_read.Close();
  }
  return error;  // the write ends close here, so the pipes break when the child ends
}

}  // namespace tavrel
