/*
 * Holds the executable and data-file names the engine looks for, and the fixed argument pieces it
 * puts into xray and tun2socks command lines. The builders add the opening quote before the
 * program path themselves, so callers pass the bare path. A run or validate command also wraps the
 * config path in quotes. The tun2socks line ends unquoted, with the port written as decimal text.
 */
#pragma once

#include <cstdint>
#include <string>

// The command-line pieces of the two outside programs. Every line starts with a double quote and
// the program's path; the first piece below closes that quote.
namespace tavrel::core {

inline constexpr char kXrayExe[] = "xray.exe";
inline constexpr char kTun2SocksExe[] = "tun2socks.exe";
inline constexpr char kGeoipDat[] = "geoip.dat";
inline constexpr char kGeositeDat[] = "geosite.dat";
inline constexpr char kWintunDll[] = "wintun.dll";
inline constexpr char kAssetEnvVar[] = "XRAY_LOCATION_ASSET";

// Both pieces end by opening a quote for the config path, which the builders close.
inline constexpr char kRunConfig[] = "\" -config \"";
inline constexpr char kValidateConfig[] = "\" run -test -config \"";
inline constexpr char kStatsQueryServer[] = "api statsquery -server=";
inline constexpr char kStatsQueryShort[] = "api statsquery -s ";
inline constexpr char kStatsQueryAllPattern[] = " -pattern \"\"";
inline constexpr char kVersionViaApi[] = " version";
inline constexpr char kVersionFlag[] = "\" -version";

inline constexpr char kVpnApiAddress[] = "127.0.0.1:10086";
inline constexpr char kProxyUplinkCounter[] = "outbound>>>proxy>>>traffic>>>uplink";
inline constexpr char kProxyDownlinkCounter[] = "outbound>>>proxy>>>traffic>>>downlink";

inline constexpr char kTun2SocksDevice[] = "\" -device tun://Tavrel";
inline constexpr char kTun2SocksProxy[] = " -proxy ";
inline constexpr char kTun2SocksSocksPrefix[] = "socks5://127.0.0.1:";
inline constexpr char kTun2SocksLogLevel[] = " -loglevel info";

inline std::string XrayRunCommand(const std::string& xray, const std::string& config) {
  return "\"" + xray + kRunConfig + config + "\"";
}

inline std::string XrayValidateCommand(const std::string& xray, const std::string& config) {
  return "\"" + xray + kValidateConfig + config + "\"";
}

inline std::string Tun2SocksCommand(const std::string& tun2socks, uint16_t socks_port) {
  return "\"" + tun2socks + kTun2SocksDevice + kTun2SocksProxy + kTun2SocksSocksPrefix +
         std::to_string(socks_port) + kTun2SocksLogLevel;
}

}  // namespace tavrel::core
