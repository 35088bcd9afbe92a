/*
 * Installs the fault path before the locale, so a fault while the locale is set up is already
 * reported.
 */
#include "startup/startup.h"

#include <utility>

#include "startup/last_chance.h"
#include "startup/text_locale.h"

namespace framefit {

void StartProgram(std::vector<std::string> fault_report_command) {
  InstallLastChance(std::move(fault_report_command));
  SetUpTextLocale();
}

}  // namespace framefit
