#include "service/pipe_server.h"

#include <chrono>
#include <thread>

#include "engine/tunnel_log.h"
#include "ipc/caller_folder.h"
#include "ipc/command.h"
#include "ipc/pipe_stream.h"
#include "os/paths.h"
#include "os/win_constants.h"

namespace tavrel {

namespace {

void Sleep(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool Reject(const std::string& reason) {
  TunnelLog("IPC reject: " + reason);
  return false;
}

// An instance of the pipe, or none with the failure logged and a pause.
os::NamedPipe NewInstance(os::PipeInstance kind) {
  os::NamedPipe pipe;
  const uint32_t error = os::CreatePipeInstance(ipc::kPipeName, kPipeSddl, &pipe, kind);
  if (error != 0) {
    TunnelLog("CreateNamedPipe failed: " + std::to_string(error));
    Sleep(500);
  }
  return pipe;
}

}  // namespace

std::wstring GetInstallDirectory() {
  return ipc::FolderOf(os::ModuleFilePath().wstring());
}

bool VerifyCallerProcess(os::NamedPipe& pipe) {
  uint32_t pid = 0;
  if (!pipe.PeerProcessId(&pid)) return Reject("caller pid unavailable");
  std::filesystem::path image;
  switch (os::ProcessImagePath(pid, &image)) {
    case os::ImagePathResult::kOpenFailed:
      return Reject("OpenProcess failed for pid " + std::to_string(pid));
    case os::ImagePathResult::kQueryFailed:
      return Reject("caller image path unavailable");
    case os::ImagePathResult::kOk:
      break;
  }
  const std::wstring install = GetInstallDirectory();
  if (install.empty()) return Reject("install directory unknown");
  switch (ipc::CompareProgramFolder(image.wstring(), install)) {
    case ipc::FolderMatch::kMalformed:
      return Reject("malformed caller path");
    case ipc::FolderMatch::kOther:
      return Reject("caller outside install directory");
    case ipc::FolderMatch::kSame:
      return true;
  }
  return false;
}

void HandleConnection(os::NamedPipe pipe, const CommandHandler& handler, uint32_t deadline_ms) {
  if (!VerifyCallerProcess(pipe)) return;
  ipc::PipeStream stream(pipe);
  pipe.SetDeadline(deadline_ms);
  uint32_t command = 0;
  if (!ipc::ReadU32(stream, &command)) {
    // A client that closes at once (the stop path's wake-up does) leaves no trace.
    if (pipe.PastDeadline())
      TunnelLog("IPC server: no request within " + std::to_string(deadline_ms) + " ms; connection dropped");
    return;
  }
  TunnelLog("IPC server command " + std::to_string(command) + " received");
  std::string payload;
  const bool got_request = ipc::ReadFrame(stream, &payload);
  if (!got_request) {
    TunnelLog("IPC server: request incomplete within " + std::to_string(deadline_ms) +
              " ms or too long; connection dropped");
  } else {
    std::string response;
    handler(command, payload, &response);
    // The command may take long; the client gets its own time to read the answer.
    pipe.SetDeadline(deadline_ms);
    if (!ipc::WriteFrame(stream, response)) {
      TunnelLog("IPC server: answer not taken within " + std::to_string(deadline_ms) +
                " ms; connection dropped");
      return;
    }
  }
  pipe.Flush();
}

void RunPipeServer(std::atomic<bool>& stop, const CommandHandler& handler, uint32_t deadline_ms) {
  os::NamedPipe waiting;
  while (!stop) {
    if (!waiting.Valid()) waiting = NewInstance(os::PipeInstance::kFirst);
    if (!waiting.Valid()) continue;
    os::NamedPipe taken = std::move(waiting);
    if (taken.WaitForClient() != 0) {
      taken.Close();
      Sleep(100);
      continue;
    }
    // The next instance listens before this one goes, so the pipe never disappears between two
    // clients; a client that comes now is queued until this one has its answer.
    waiting = NewInstance(os::PipeInstance::kNext);
    HandleConnection(std::move(taken), handler, deadline_ms);
  }
}

void WakePipeServer() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    os::NamedPipe pipe;
    const uint32_t error = os::OpenPipe(ipc::kPipeName, &pipe);
    if (error == 0 || error == os::kErrorPipeBusy) return;
    Sleep(50);
  }
}

}  // namespace tavrel
