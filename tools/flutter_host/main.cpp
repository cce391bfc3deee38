// tavrel-flutter-host [PLUGIN]: loads a Flutter plugin library (by default tavrel_windows_plugin beside
// the host), registers it as the engine would, and drives its method channel from JSON lines on standard
// input; replies and events go to standard output, one JSON line each.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>

#include "os/dynamic_library.h"
#include "os/paths.h"
#include "tools/flutter_host/host.h"

int main(int argc, char** argv) {
  try {
    tavrel::flutter_host::HostOptions options;
    CLI::App app{"Plays the Flutter engine for a plugin library: JSON lines in, replies and events out"};
    app.allow_windows_style_options(false);  // a path may start with a slash
    app.add_option("plugin", options.plugin, "the plugin library (default: tavrel_windows_plugin beside the host)");
    app.add_option("--entry", options.entry_point, "the registration entry point the library exports")
        ->capture_default_str();
    app.add_option("--final-wait", options.final_wait_seconds,
                   "seconds to wait for the replies still due when the input ends")
        ->capture_default_str()
        ->check(CLI::Range(0.0, 3600.0));
    CLI11_PARSE(app, argc, argv);
    if (options.plugin.empty()) {
      options.plugin =
          tavrel::os::ModuleFilePath().parent_path() / tavrel::os::LibraryFileName("tavrel_windows_plugin");
    }

    tavrel::flutter_host::Host host(std::cout, std::cerr);
    const int code = host.Run(options, std::cin);
    if (!host.InputThreadJoined()) {
      // The plugin ended the loop while the input thread still waits for a line.
      std::cout.flush();
      std::cerr.flush();
      std::_Exit(code);
    }
    return code;
  } catch (const std::exception& e) {
    std::cerr << "tavrel-flutter-host: " << e.what() << std::endl;
    return 2;
  } catch (...) {
    std::cerr << "tavrel-flutter-host: unknown failure" << std::endl;
    return 2;
  }
}
