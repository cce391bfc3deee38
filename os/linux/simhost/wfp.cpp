/*
 * Models the filtering engine's decision on an outgoing connection, and its session cleanup, over
 * a shared WfpState. EvaluateWfp passes each filter through the layer and condition matchers,
 * keeps one deciding filter per sublayer, then lets any block win over the permits. While a
 * transaction is open, evaluation reads txn_snapshot rather than objects. DropDeadWfpSessions
 * restores objects from that snapshot once the transaction's session is gone. DescribeWfp lists
 * the live objects, so it shows uncommitted changes that evaluation ignores.
 */
#include "os/linux/simhost/wfp.h"

#include "os/linux/simhost/routing.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <sstream>

namespace tavrel::simhost {

namespace {

bool ProcessAlive(int32_t pid) {
  // Signal 0 only probes. Success or EPERM means a process with that id exists. Zero and negative
  // ids count as dead because kill would address process groups for them.
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM);
}

bool Matches(const WfpCondition& c, const WfpConnection& conn) {
  std::optional<uint64_t> actual;
  if (c.field == "ip_protocol") actual = conn.protocol;
  if (c.field == "ip_remote_port") actual = conn.remote_port;
  // An IPv6 connection carries no remote_v4, so an address condition leaves actual empty and
  // fails.
  if (c.field == "ip_remote_address" && conn.remote_v4) actual = *conn.remote_v4;
  if (c.field == "ip_local_interface") actual = conn.local_interface;
  if (!actual) return false;  // a field the layer does not offer never matches
  // Any match text other than "not_equal" is treated as equality.
  return c.match == "not_equal" ? *actual != c.value : *actual == c.value;
}

bool Matches(const WfpFilter& f, const WfpConnection& conn) {
  // A filter on the other address family's layer never applies. A filter with no conditions
  // matches every connection on its own layer.
  if (f.layer != (conn.ipv6 ? kLayerConnectV6 : kLayerConnectV4)) return false;
  return std::all_of(f.conditions.begin(), f.conditions.end(),
                     [&](const WfpCondition& c) { return Matches(c, conn); });
}

// The deciding filter of each sublayer.
std::map<std::string, const WfpFilter*> Decisions(const std::vector<WfpFilter>& filters,
                                                  const WfpConnection& conn) {
  std::map<std::string, const WfpFilter*> best;
  for (const auto& f : filters) {
    if (!Matches(f, conn)) continue;
    // The reference into the map lets one lookup both create the sublayer's empty slot and replace
    // its current winner.
    const WfpFilter*& b = best[f.sublayer];
    // Higher weight replaces. On equal weight a block displaces a permit, but a later permit never
    // displaces an earlier one: permit 10 then block 10 leaves the block, and block 10 then permit
    // 10 keeps the block. The pointers refer into filters, which must outlive the returned map.
    if (!b || f.weight > b->weight || (f.weight == b->weight && f.action == "block")) b = &f;
  }
  return best;
}

std::string ConditionText(const WfpCondition& c) {
  // Addresses print dotted, LUIDs in hex and everything else in decimal. The hex flag stays on
  // this local stream only.
  std::ostringstream value;
  if (c.field == "ip_remote_address")
    value << FormatIpv4(static_cast<uint32_t>(c.value));
  else if (c.field == "ip_local_interface")
    value << "luid 0x" << std::hex << c.value;
  else
    value << c.value;
  return c.field + (c.match == "not_equal" ? " != " : " == ") + value.str();
}

}  // namespace

void DropDeadWfpSessions(WfpState& s) {
  // Sessions are erased first, so the check below sees only surviving handles.
  std::erase_if(s.sessions, [](const WfpSession& x) { return !ProcessAlive(x.pid); });
  // A transaction whose owning session is gone is rolled back: the snapshot becomes the live
  // objects again and the transaction slot is cleared.
  if (s.txn_session != 0 && !HasWfpSession(s, s.txn_session)) {
    s.objects = s.txn_snapshot;
    s.txn_snapshot = WfpObjects{};
    s.txn_session = 0;
  }
}

bool HasWfpSession(const WfpState& s, uint32_t handle) {
  return std::any_of(s.sessions.begin(), s.sessions.end(),
                     [&](const WfpSession& x) { return x.handle == handle; });
}

bool HasFiltersInSublayer(const WfpObjects& o, const std::string& key) {
  return std::any_of(o.filters.begin(), o.filters.end(),
                     [&](const WfpFilter& f) { return f.sublayer == key; });
}

WfpVerdict EvaluateWfp(const WfpState& s, const WfpConnection& conn) {
  const WfpObjects& committed = s.txn_session != 0 ? s.txn_snapshot : s.objects;
  WfpVerdict verdict;
  // Sublayers come in the map's key order, so the first block in that order is the one reported.
  // With no block, the deciding filter is the permit of the first sublayer in key order. With no
  // match at all, the default permit is kept with no deciding filter.
  for (const auto& [sublayer, f] : Decisions(committed.filters, conn)) {
    if (f->action == "block") return WfpVerdict{false, *f};
    if (!verdict.deciding) verdict.deciding = *f;
  }
  return verdict;
}

std::string DescribeWfp(const WfpState& s) {
  std::ostringstream out;
  for (const auto& p : s.objects.providers)
    out << "wfp provider " << p.key << " \"" << p.display_name << "\"\n";
  for (const auto& l : s.objects.sublayers)
    out << "wfp sublayer " << l.key << " \"" << l.display_name << "\" weight " << l.weight << "\n";
  for (const auto& f : s.objects.filters) {
    out << "wfp filter " << f.id << " \"" << f.display_name << "\" " << f.layer << " " << f.action
        << " weight " << f.weight << " sublayer " << f.sublayer;
    for (const auto& c : f.conditions) out << ", " << ConditionText(c);
    out << "\n";
  }
  return out.str();
}

}  // namespace tavrel::simhost
