// A program at the other end of the service's pipe, started from where a test puts it:
//   request CODE   sends one request with an empty payload; prints the answer's byte count, or
//                  "none" when the connection ended without one
//   squat MS       takes the pipe's name first, serves one client, prints the bytes it sent
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "ipc/command.h"
#include "ipc/pipe_stream.h"
#include "os/named_pipe.h"

namespace {

int Request(uint32_t code) {
  tavrel::os::NamedPipe pipe;
  if (tavrel::os::WaitForPipe(tavrel::ipc::kPipeName, 5000) != 0 ||
      tavrel::os::OpenPipe(tavrel::ipc::kPipeName, &pipe) != 0)
    return 3;
  pipe.SetDeadline(10000);
  tavrel::ipc::PipeStream stream(pipe);
  std::string answer;
  if (!tavrel::ipc::WriteU32(stream, code) || !tavrel::ipc::WriteFrame(stream, "") ||
      !tavrel::ipc::ReadFrame(stream, &answer)) {
    std::printf("none\n");
    return 0;
  }
  std::printf("%zu\n", answer.size());
  return 0;
}

int Squat(uint32_t ms) {
  tavrel::os::NamedPipe pipe;
  if (tavrel::os::CreatePipeInstance(tavrel::ipc::kPipeName, "", &pipe) != 0) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  if (pipe.WaitForClient() != 0) return 4;
  pipe.SetDeadline(ms);
  size_t total = 0;
  char buffer[4096];
  for (size_t got = 1; got > 0;) {
    if (!pipe.Read(buffer, sizeof(buffer), &got)) break;
    total += got;
  }
  std::printf("%zu\n", total);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string verb = argc > 1 ? argv[1] : "";
    const uint32_t n = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 0;
    if (verb == "request") return Request(n);
    if (verb == "squat") return Squat(n);
    return 2;
  } catch (const std::exception&) {
    return 1;
  }
}
