// The simulated machine's named pipes: a pipe is the set of its instances' socket files,
// "NAME@ID" in the simhost's "pipe" folder, and belongs to the process that holds the lock on
// "NAME.lock". A pipe on Windows ends with its process; here a holder's death drops the lock, and
// files left behind no longer count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrel::os::pipe_name {

class NameLock;

std::filesystem::path Folder();

// "\\.\pipe\NAME" -> NAME.
std::string Leaf(const std::string& name);

// The name for this process's instances. first: fails with ERROR_ACCESS_DENIED while anyone,
// this process included, holds the name. Otherwise joins this process's hold, or takes the name
// when free. Null with the error when it cannot.
std::shared_ptr<NameLock> Take(const std::string& leaf, bool first, uint32_t* error);

// Whether a live process holds the name.
bool Held(const std::string& leaf);

struct InstanceFile {
  std::filesystem::path path;
  bool waiting = false;  // no client has taken it yet
};
std::vector<InstanceFile> Instances(const std::string& leaf);

// A file name for a new instance of this process.
std::filesystem::path NewInstanceFile(const std::string& leaf);

}  // namespace tavrel::os::pipe_name
