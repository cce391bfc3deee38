#pragma once

#include <string>

namespace tavrel {

// Empties the members of the core's "log" object that name files it writes ("access" and "error",
// keys matched without regard to case and every duplicate, as the core reads them), so the core logs
// to standard output. "" and "none" name no file and stay. The number of paths emptied.
int DropCoreLogFiles(std::string& config);

// Whether the configurations this process runs come from accounts other than its own: the service
// runs them for users, so a configuration must not make it write files.
void SetConfigsFromOtherAccounts(bool other);
bool ConfigsFromOtherAccounts();

}  // namespace tavrel
