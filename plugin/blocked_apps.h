#pragma once

#include <string>

#include "flutter/encodable_value.h"

namespace tavrel {

// The last component of a Windows or slash-separated path; empty when it ends with a separator.
std::string BasenameExe(const std::string& path);

// Writes the method call's "blocked_apps" list into the configuration as its first member, for the
// engine to read back. Returns config unchanged when there is nothing to write or nowhere to put it.
std::string EmbedBlockedAppsMeta(const std::string& config, const flutter::EncodableMap* arguments);

}  // namespace tavrel
