#pragma once

#include <string>

// Whether the tunnel really carries the default path, each test named after the key that reports
// it in the connect diagnostics. A failed query answers false.
namespace tavrel {

bool AdapterListed();            // adapter_listed
bool TunnelHasAddress();         // adapter_ip_10.0.85.2
bool TunnelDefaultListed();      // default_listed_Tavrel
bool TunnelDefaultMetricWins();  // default_metric_wins
bool BestRouteViaTunnel();       // best_route_via_Tavrel; logs the route it found
bool Ipv6DefaultPresent();       // ipv6_default_present
// The best route to the probe address is known and goes elsewhere, as with the 0.0.0.0/1 and
// 128.0.0.0/1 routes of another VPN, which beat every default route. Logs nothing.
bool BestRouteAvoidsTunnel();

// The block of "diag:" lines written when the outcome of a connect matters.
void LogConnectDiagnostics(const std::string& gateway, const std::string& server_ip);

}  // namespace tavrel
