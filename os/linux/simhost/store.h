#pragma once

#include <filesystem>
#include <functional>

#include "os/linux/simhost/machine.h"

namespace tavrel::simhost {

// The machine in its folder: "state.json", guarded by an exclusive lock on "state.lock". Every
// process that opens the same folder sees the same machine.
class Store {
 public:
  explicit Store(std::filesystem::path dir);
  // The folder named by TAVREL_SIMHOST (or the default).
  static Store Default();

  const std::filesystem::path& Dir() const { return dir_; }

  // A consistent copy; an absent or unreadable state is an empty machine.
  Machine Read() const;
  // Runs change under the lock and saves the result atomically (temporary file, rename) when it
  // returns true. False when the state could not be saved.
  bool Update(const std::function<bool(Machine&)>& change) const;
  bool Write(const Machine& m) const;

 private:
  std::filesystem::path dir_;
};

}  // namespace tavrel::simhost
