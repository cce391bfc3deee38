/*
 * Runs RunPipeServer on a thread of the test program inside the simhost fixture and drives it with
 * real clients: a peer helper program started from the build folder or from elsewhere, raw
 * NamedPipe connections, and VpnIpcClient. The handler counts each request and answers "OK
 * <command> <payload size>"; command 9 blocks while hold_ is set, so a test can keep one
 * connection busy. The tests cover the caller-folder check, the per-connection deadline,
 * incomplete payloads, stopping, and a squatter that owns the pipe name first. TearDown always
 * stops the server, so no test leaves a thread behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ipc/command.h"
#include "ipc/pipe_stream.h"
#include "os/named_pipe.h"
#include "os/paths.h"
#include "os/process.h"
#include "os/win_constants.h"
#include "plugin/vpn_ipc_client.h"
#include "service/pipe_server.h"
#include "tests/support/simhost_fixture.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// The pipe server on a thread of the test program, which lies in the same folder as the helpers.
class PipeServerTest : public test::SimhostTest {
 protected:
  // The log is cleared so that every search of LogText sees only this test's lines.
  void SetUp() override {
    SimhostTest::SetUp();
    ClearLog();
  }
  void TearDown() override {
    StopServer();
    SimhostTest::TearDown();
  }

  // wait is false only when no server instance is expected to appear, as in the squatter test;
  // otherwise the call returns once a client could connect.
  void StartServer(uint32_t deadline_ms = kConnectionDeadlineMs, bool wait = true) {
    stop_ = false;
    server_ = std::thread([this, deadline_ms] {
      RunPipeServer(
          stop_,
          [this](uint32_t command, const std::string& payload, std::string* response) {
            while (command == kSlowCommand && hold_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Incremented after any hold ends, so requests_ counts requests that reached the
            // answer, not connections.
            ++requests_;
            *response = "OK " + std::to_string(command) + " " + std::to_string(payload.size());
          },
          deadline_ms);
    });
    if (wait) WaitForNextInstance();
  }
  // Between two instances the pipe does not exist, and a client arriving then is told so at once.
  void WaitForNextInstance() {
    // WaitForPipe returns 0 once an instance is listening; it is polled for up to 5 s because
    // between instances the name does not exist.
    test::Eventually([] { return os::WaitForPipe(ipc::kPipeName, 5000) == 0; }, std::chrono::seconds(5));
  }
  bool WaitForLog(const std::string& text) {
    return test::Eventually([&] { return LogText().find(text) != std::string::npos; },
                            std::chrono::seconds(5));
  }
  // The joinable check lets TearDown call this again after a test already stopped the server. The
  // flag is set before the wake, so the woken server sees it and returns instead of opening
  // another instance.
  void StopServer() {
    if (!server_.joinable()) return;
    stop_ = true;
    WakePipeServer();
    server_.join();
  }

  // A copy of a program of the build folder at folder/name.
  fs::path CopyOfBuildProgram(const std::string& name, const fs::path& folder) {
    fs::create_directories(folder);
    const fs::path copy = folder / name;
    // The source is the folder of the running test program, where the helper programs are built.
    fs::copy_file(os::ModuleFilePath().parent_path() / name, copy, fs::copy_options::overwrite_existing);
    return copy;
  }

  std::string RunPeer(const fs::path& program, const std::string& args, uint32_t* exit_code = nullptr) {
    // The program path is quoted so that a folder with blanks stays one argument.
    return test::RunCapturingStdout("\"" + program.string() + "\" " + args, exit_code);
  }

  static constexpr uint32_t kSlowCommand = 9;  // answered only once hold_ is false
  std::atomic<bool> stop_{false};
  std::atomic<bool> hold_{false};
  std::atomic<int> requests_{0};
  std::thread server_;
};

TEST_F(PipeServerTest, AProgramInTheServiceFolderIsServed) {
  StartServer();
  uint32_t code = 1;
  EXPECT_EQ(RunPeer(os::ModuleFilePath().parent_path() / "tavrel_pipe_peer", "request 1", &code), "6\n");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(requests_, 1);
}

// A copy of the same peer one folder below root_ is refused before any request runs; it prints
// "none" and the log names the folder rule.
TEST_F(PipeServerTest, ACopyOneFolderDeeperIsRefusedAndGetsNoBytes) {
  StartServer();
  const fs::path deeper = CopyOfBuildProgram("tavrel_pipe_peer", root_ / "deeper");
  EXPECT_EQ(RunPeer(deeper, "request 1"), "none\n");
  EXPECT_EQ(requests_, 0);
  EXPECT_NE(LogText().find("IPC reject: caller outside install directory"), std::string::npos) << LogText();
}

// Connects and closes at once without sending a byte.
TEST_F(PipeServerTest, AClientThatClosesAtOnceLeavesNoTraceAndTheNextIsServed) {
  StartServer();
  {
    os::NamedPipe pipe;
    ASSERT_EQ(os::OpenPipe(ipc::kPipeName, &pipe), 0u);
  }
  WaitForNextInstance();
  std::string error;
  EXPECT_TRUE(ipc::VpnIpcClient::Ping(&error)) << error;
  EXPECT_EQ(requests_, 1);
  // Equal positions mean the first "IPC server" text in the log is the line for the ping, so the
  // empty connection logged nothing at all.
  EXPECT_EQ(LogText().find("IPC server"), LogText().find("IPC server command 1 received")) << LogText();
  EXPECT_EQ(LogText().find("IPC reject"), std::string::npos);
}

TEST_F(PipeServerTest, ClientsBackToBackAndDuringAnotherAnswerAreAllServed) {
  StartServer();
  std::string error;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(ipc::VpnIpcClient::Ping(&error)) << i << ": " << error;

  // Set before the slow client connects, so its handler call blocks until release clears it.
  hold_ = true;
  std::string slow_answer;
  std::thread slow([&] {
    os::NamedPipe pipe;
    if (os::OpenPipe(ipc::kPipeName, &pipe) != 0) return;
    pipe.SetDeadline(10000);
    ipc::PipeStream stream(pipe);
    if (ipc::WriteU32(stream, kSlowCommand) && ipc::WriteFrame(stream, "")) ipc::ReadFrame(stream, &slow_answer);
  });
  // Waiting for the log line ensures the server is really inside the blocked handler before the
  // pipe is probed.
  ASSERT_TRUE(test::Eventually([&] { return LogText().find("command 9 received") != std::string::npos; }));
  // The pipe is there while the server answers someone else; the next client waits its turn.
  EXPECT_EQ(os::WaitForPipe(ipc::kPipeName, 0), 0u);
  // The 300 ms delay makes the ping below start while the slow request is still held, so it has to
  // wait for the next instance instead of finding none.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hold_ = false;
  });
  EXPECT_TRUE(ipc::VpnIpcClient::Ping(&error)) << error;
  release.join();
  slow.join();
  EXPECT_EQ(slow_answer, "OK 9 0");
  // 30 back-to-back pings, the slow request and the ping that waited: 32.
  EXPECT_EQ(requests_, 32);
}

TEST_F(PipeServerTest, AStalledClientIsDroppedAtTheDeadlineAndTheNextIsServed) {
  // A 300 ms deadline; the two bytes below are only part of the command code, so the server waits
  // for more until the deadline drops the connection.
  StartServer(300);
  os::NamedPipe stalled;
  ASSERT_EQ(os::WaitForPipe(ipc::kPipeName, 5000), 0u);
  ASSERT_EQ(os::OpenPipe(ipc::kPipeName, &stalled), 0u);
  size_t written = 0;
  ASSERT_TRUE(stalled.Write("\x01\x00", 2, &written));  // half a command code
  WaitForNextInstance();
  std::string error;
  EXPECT_TRUE(ipc::VpnIpcClient::Ping(&error)) << error;
  EXPECT_NE(LogText().find("IPC server: no request within 300 ms; connection dropped"), std::string::npos)
      << LogText();
  // The stop path meets the same limit with a client that never sends.
  os::NamedPipe second;
  // A connected client that never sends is left open while the server stops; the stop path is
  // bounded by the same 300 ms limit.
  ASSERT_EQ(os::WaitForPipe(ipc::kPipeName, 5000), 0u);
  ASSERT_EQ(os::OpenPipe(ipc::kPipeName, &second), 0u);
  StopServer();
}

TEST_F(PipeServerTest, AnIncompletePayloadIsDroppedWithoutAnAnswer) {
  StartServer(300);
  os::NamedPipe pipe;
  ASSERT_EQ(os::OpenPipe(ipc::kPipeName, &pipe), 0u);
  ipc::PipeStream stream(pipe);
  // Command 2 with a payload length of 100 but only 3 bytes sent, so the server cannot finish
  // reading the request.
  ASSERT_TRUE(ipc::WriteU32(stream, 2) && ipc::WriteU32(stream, 100) && ipc::WriteAll(stream, "0\n{", 3));
  // A client-side deadline, so ReadFrame fails when the server drops the connection rather than
  // blocking.
  pipe.SetDeadline(5000);
  std::string answer;
  EXPECT_FALSE(ipc::ReadFrame(stream, &answer));
  EXPECT_EQ(requests_, 0);
  EXPECT_NE(LogText().find("IPC server: request incomplete"), std::string::npos) << LogText();
}

TEST_F(PipeServerTest, StopWithNoClientReturns) {
  StartServer();
  StopServer();
  EXPECT_FALSE(server_.joinable());
  // Once stopped, no instance remains, so the pipe name is not found at all.
  EXPECT_EQ(os::WaitForPipe(ipc::kPipeName, 100), os::kErrorFileNotFound);
}

// The squatter is a peer copy outside the build folder; with "squat 3000" it takes the pipe name
// first and prints "ready" once it holds it.
TEST_F(PipeServerTest, ASquatterIsRefusedByTheClientAndNotJoinedByTheServer) {
  const fs::path squatter = CopyOfBuildProgram("tavrel_pipe_peer", root_ / "elsewhere");
  os::Handle out_write;
  os::PipeReader out_read;
  ASSERT_TRUE(os::CreateOutputPipe(&out_read, &out_write));
  os::ProcessOptions options;
  options.stdout_handle = &out_write;
  os::Process process;
  ASSERT_EQ(os::CreateHiddenProcess("\"" + squatter.string() + "\" squat 3000", options, &process), 0u);
  // Our copy of the write end is closed so that reading ends once the squatter exits.
  out_write.Close();
  char ready[6] = {};
  size_t got = 0;
  ASSERT_TRUE(out_read.Read(ready, 6, &got));
  ASSERT_EQ(std::string(ready, got), "ready\n");

  StartServer(kConnectionDeadlineMs, false);
  // The server's own pipe creation fails while the squatter holds the name, and the log shows the
  // failure.
  ASSERT_TRUE(WaitForLog("CreateNamedPipe failed: 5")) << LogText();
  std::string error;
  // The client connects to the squatter, finds it is not the pipe server and refuses before
  // sending, so the secret config never leaves the client.
  EXPECT_FALSE(ipc::VpnIpcClient::Start("{\"secret\":1}", false, &error));
  EXPECT_EQ(error, "Tavrel tunnel service is not responding.");
  std::string rest;
  // Reads everything else the squatter prints until it exits.
  for (char buffer[64]; out_read.Read(buffer, sizeof(buffer), &got) && got > 0;) rest.append(buffer, got);
  process.Wait(os::kInfinite);
  EXPECT_EQ(rest, "0\n");  // the squatter got no byte of the request
  EXPECT_NE(LogText().find("IPC client start refused: pipe server"), std::string::npos) << LogText();
  EXPECT_EQ(requests_, 0);
}

}  // namespace
}  // namespace tavrel
