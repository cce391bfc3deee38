#pragma once

#include <filesystem>
#include <string>

namespace tavrel::bench {

// A typical simulated machine in a fresh temporary folder, the fake core in the application folder's
// "xray", and the application folder as the working folder. The folder, for RemoveBenchMachine.
std::filesystem::path PrepareBenchMachine(const std::string& name);
void RemoveBenchMachine(const std::filesystem::path& root);

}  // namespace tavrel::bench
