/*
 * Reads the OS forwarding table once and keeps the raw rows and their dotted copies in step; a
 * failed read leaves both lists empty.
 */
#include "engine/vpn/forward_table.h"

namespace tavrel {

ForwardRow ToForwardRow(const os::Ipv4ForwardRow& row) {
  return ForwardRow{os::FormatIpv4(row.destination), os::FormatIpv4(row.mask), os::FormatIpv4(row.next_hop),
                    row.if_index, row.metric1};
}

ForwardTableRead ReadForwardTable() {
  ForwardTableRead table;
  table.raw = os::GetIpForwardTable();
  if (!table.ok()) table.raw.rows.clear();
  for (const auto& row : table.raw.rows) table.rows.push_back(ToForwardRow(row));
  return table;
}

}  // namespace tavrel
