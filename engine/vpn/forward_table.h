#pragma once

#include <vector>

#include "engine/vpn/forward_row.h"
#include "os/ip_helper.h"

namespace tavrel {

// The sorted IPv4 forwarding table: the rows as read (what a deletion takes) and the same rows dotted.
struct ForwardTableRead {
  os::Ipv4ForwardTable raw;
  std::vector<ForwardRow> rows;
  bool ok() const { return !raw.size_query_failed && raw.error == 0; }
};

ForwardTableRead ReadForwardTable();
ForwardRow ToForwardRow(const os::Ipv4ForwardRow& row);

}  // namespace tavrel
