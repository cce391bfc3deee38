#pragma once

#include <flutter_plugin_registrar.h>

#include <map>
#include <memory>
#include <set>

#include "flutter/binary_messenger.h"

namespace flutter {

// A plugin is owned by its registrar and destroyed with it when the engine shuts down.
class Plugin {
 public:
  virtual ~Plugin() = default;
};

// The C++ face of the engine's registrar handle: the messenger, and the plugins it owns.
class PluginRegistrar {
 public:
  explicit PluginRegistrar(FlutterDesktopPluginRegistrarRef core_registrar);
  virtual ~PluginRegistrar();
  PluginRegistrar(PluginRegistrar const&) = delete;
  PluginRegistrar& operator=(PluginRegistrar const&) = delete;

  BinaryMessenger* messenger() { return messenger_.get(); }
  void AddPlugin(std::unique_ptr<Plugin> plugin);

 protected:
  FlutterDesktopPluginRegistrarRef registrar() const { return registrar_; }
  // Destroys the plugins; subclasses call it first in their destructor, while their own state is intact.
  void ClearPlugins();

 private:
  FlutterDesktopPluginRegistrarRef registrar_;
  std::unique_ptr<BinaryMessenger> messenger_;
  std::set<std::unique_ptr<Plugin>> plugins_;
};

// The process-wide registrars, one per engine handle, destroyed when the engine destroys the handle.
class PluginRegistrarManager {
 public:
  static PluginRegistrarManager* GetInstance();
  PluginRegistrarManager(PluginRegistrarManager const&) = delete;
  PluginRegistrarManager& operator=(PluginRegistrarManager const&) = delete;

  template <class T>
  T* GetRegistrar(FlutterDesktopPluginRegistrarRef registrar_ref) {
    auto found = registrars_.find(registrar_ref);
    if (found == registrars_.end()) {
      found = registrars_.emplace(registrar_ref, std::make_unique<T>(registrar_ref)).first;
      SetDestructionHandler(registrar_ref);
    }
    return static_cast<T*>(found->second.get());
  }

  // Destroys every registrar, and so every plugin.
  void Reset() { registrars_.clear(); }

 private:
  PluginRegistrarManager();
  static void SetDestructionHandler(FlutterDesktopPluginRegistrarRef registrar_ref);
  static void OnRegistrarDestroyed(FlutterDesktopPluginRegistrarRef registrar);

  std::map<FlutterDesktopPluginRegistrarRef, std::unique_ptr<PluginRegistrar>> registrars_;
};

}  // namespace flutter
