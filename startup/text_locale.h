#pragma once

namespace framefit {

// Sets LC_CTYPE to the environment's locale when its codeset is UTF-8, otherwise to "C.UTF-8"
// (so a UTF-8 file name converts even with LANG unset), and LC_NUMERIC to "C".
// StartProgram calls it; the window program calls it again after QApplication, which sets the
// locale from the environment once more.
void SetUpTextLocale();

}  // namespace framefit
