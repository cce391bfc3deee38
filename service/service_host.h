#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

namespace tavrel {

inline constexpr char kTunnelServiceName[] = "TavrelTunnel";
inline constexpr char kStoppingMessage[] = "Tavrel tunnel service is stopping.";

// Service mode: runs on the thread the dispatcher starts.
void TunnelServiceMain();
void TunnelServiceCtrlHandler(uint32_t control);
// Serves the pipe until one read from in completes or in ends.
int RunConsoleMode(std::wistream& in, std::wostream& out);
// The command handler every request reaches: the process's controller, made on first use.
void HandleRequest(uint32_t command, const std::string& payload, std::string* response);

}  // namespace tavrel
