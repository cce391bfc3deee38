#pragma once

#include <CLI/CLI.hpp>

namespace tavrel::simhost {

// "service install NAME EXE | start NAME | stop NAME": the installer and the services console.
void AddServiceCommands(CLI::App& app, int* rc);

}  // namespace tavrel::simhost
