// tavrelctl: a command-line tool for people who debug the engine by hand.
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "tools/tavrelctl/commands.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv + 1, argv + argc);
    return tavrel::ctl::Dispatch(args, std::cout, std::cerr);
  } catch (const std::exception& e) {
    std::cerr << "tavrelctl: " << e.what() << std::endl;
    return 1;
  } catch (...) {
    return 1;
  }
}
