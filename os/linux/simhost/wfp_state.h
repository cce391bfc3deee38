#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

// The filtering engine's objects on the simulated machine. Keys are GUIDs in registry form
// ("{74617672-...}"), layers "ale_auth_connect_v4|v6", fields "ip_protocol", "ip_remote_port",
// "ip_remote_address" (host-order number), "ip_local_interface" (LUID), matches "equal|not_equal".
namespace tavrel::simhost {

struct WfpProvider {
  std::string key;
  std::string display_name;
  uint32_t flags = 0;
};

struct WfpSublayer {
  std::string key;
  std::string display_name;
  uint32_t flags = 0;
  uint32_t weight = 0;
};

struct WfpCondition {
  std::string field;
  std::string match;
  uint64_t value = 0;
};

struct WfpFilter {
  uint64_t id = 0;
  std::string display_name;
  std::string layer;
  std::string sublayer;
  uint32_t weight = 0;
  std::string action;  // "permit" or "block"
  std::vector<WfpCondition> conditions;
};

struct WfpObjects {
  std::vector<WfpProvider> providers;
  std::vector<WfpSublayer> sublayers;
  std::vector<WfpFilter> filters;
};

// One engine handle, held by a process.
struct WfpSession {
  uint32_t handle = 0;
  int32_t pid = 0;
};

struct WfpState {
  WfpObjects objects;
  std::vector<WfpSession> sessions;
  // The one write transaction the engine allows at a time, and the objects as they were when it began.
  uint32_t txn_session = 0;
  WfpObjects txn_snapshot;
  uint32_t next_handle = 1;
  uint64_t next_filter_id = 68000;
  // Failures a test makes: every engine open fails with open_error; the filter add after
  // filter_adds_before_error further good ones fails once with filter_add_error.
  uint32_t open_error = 0;
  uint32_t filter_add_error = 0;
  uint32_t filter_adds_before_error = 0;
};

NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpProvider, key, display_name, flags)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpSublayer, key, display_name, flags, weight)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpCondition, field, match, value)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpFilter, id, display_name, layer, sublayer, weight, action,
                                                conditions)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpObjects, providers, sublayers, filters)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpSession, handle, pid)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(WfpState, objects, sessions, txn_session, txn_snapshot,
                                                next_handle, next_filter_id, open_error, filter_add_error,
                                                filter_adds_before_error)

}  // namespace tavrel::simhost
