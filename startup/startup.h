#pragma once

// What both programs do first thing: the last-chance path for faults, then the text locale.

#include <string>
#include <vector>

namespace framefit {

// InstallLastChance(fault_report_command), then SetUpTextLocale(). Call it once, first thing in
// main, on the thread that runs the program.
void StartProgram(std::vector<std::string> fault_report_command);

}  // namespace framefit
