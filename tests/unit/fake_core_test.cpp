// The fake core is only useful if it behaves like the real one where the engine looks: a SOCKS5
// inbound that carries real bytes and a statistics query that reports them.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/vpn/stats_output.h"
#include "os/process.h"
#include "os/win_constants.h"
#include "tests/fakes/socket_util.h"
#include "tests/support/test_machine.h"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Binds to port 0 so the OS picks a free port, reads it back with getsockname, then closes the
// socket so the core can bind it.
uint16_t FreePort() {
  const int fd = fake::Listen("127.0.0.1", 0);
  sockaddr_in a{};
  socklen_t len = sizeof(a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

using FakeCoreTest = test::MachineTest;

TEST_F(FakeCoreTest, SocksTrafficIsCountedAndQueried) {
  const std::string xray = (fs::path(TAVREL_FAKES_DIR) / "xray.exe").string();
  const uint16_t socks = FreePort(), api = FreePort();
  // Gives the core a socks inbound on one free port and an api inbound on another.
  const std::string config = R"({"inbounds": [{"tag": "socks-in", "protocol": "socks", "port": )" +
                             std::to_string(socks) +
                             R"(}, {"tag": "api", "protocol": "dokodemo-door", "port": )" +
                             std::to_string(api) + R"(}], "outbounds": [{"tag": "proxy"}]})";
  test::WriteFileBytes(cwd_ / "config.json", config);

  // An echo server behind the proxy.
  const int echo = fake::Listen("127.0.0.1", 0);
  sockaddr_in ea{};
  socklen_t len = sizeof(ea);
  ::getsockname(echo, reinterpret_cast<sockaddr*>(&ea), &len);
  // Accepts a single connection and sends back the first five bytes it reads.
  std::thread server([echo] {
    const int c = ::accept(echo, nullptr, nullptr);
    char buf[5];
    if (fake::ReadExact(c, buf, 5)) fake::WriteAll(c, buf, 5);
    ::close(c);
  });

  os::Process core;
  ASSERT_EQ(os::CreateHiddenProcess("\"" + xray + "\" -config \"" + (cwd_ / "config.json").string() + "\"",
                                    {}, &core),
            0u);
  int client = -1;
  // Up to 250 tries 20 ms apart, about five seconds plus connect time, while the core starts
  // listening.
  for (int i = 0; i < 250 && client < 0; ++i) {  // until the core listens
    client = fake::ConnectTo("127.0.0.1", socks, 1000);
    if (client < 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_GE(client, 0);
  // SOCKS5 greeting: version 5, one method offered, method 0 (no authentication).
  const unsigned char hello[3] = {5, 1, 0};
  // CONNECT request for IPv4 127.0.0.1. The last two bytes receive the echo port, copied in
  // network byte order from getsockname.
  unsigned char request[10] = {5, 1, 0, 1, 127, 0, 0, 1, 0, 0};
  std::memcpy(request + 8, &ea.sin_port, 2);
  unsigned char reply[10], echoed[5];
  ASSERT_TRUE(fake::WriteAll(client, hello, 3));
  ASSERT_TRUE(fake::ReadExact(client, reply, 2));
  ASSERT_TRUE(fake::WriteAll(client, request, 10));
  ASSERT_TRUE(fake::ReadExact(client, reply, 10));
  // reply[1] is the SOCKS5 reply code, 0 on success.
  EXPECT_EQ(reply[1], 0);
  ASSERT_TRUE(fake::WriteAll(client, "hello", 5));
  ASSERT_TRUE(fake::ReadExact(client, echoed, 5));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(echoed), 5), "hello");
  ::close(client);
  server.join();
  ::close(echo);

  const std::string out =
      test::RunCapturingStdout("\"" + xray + "\" api statsquery -server=127.0.0.1:" + std::to_string(api));
  // Five bytes went each way through the proxy, so both totals are 5.
  EXPECT_EQ(ParseVpnStatsOutput(out), (TrafficTotals{5, 5})) << out;
  core.Terminate(0);
  core.Wait(5000);

  // Nothing listening: the query fails.
  os::Process q;
  // After the core is terminated, a query with the -s spelling and an empty pattern finds nothing
  // listening and must exit non-zero.
  ASSERT_EQ(
      os::CreateHiddenProcess(
          "\"" + xray + "\" api statsquery -s 127.0.0.1:" + std::to_string(api) + " -pattern \"\"", {}, &q),
      0u);
  q.Wait(os::kInfinite);
  uint32_t code = 0;
  q.ExitCode(&code);
  EXPECT_NE(code, 0u);
}

}  // namespace
}  // namespace tavrel
