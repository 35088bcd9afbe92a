#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "startup/startup.h"

int main(int argc, char** argv) {
  framefit::StartProgram({});  // a fault is reported on standard error; no window to show it in
  return framefit::RunCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
