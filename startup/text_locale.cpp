#include "startup/text_locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace framefit {

void SetUpTextLocale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  if (chosen == nullptr || std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) {
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
  // Numbers in texts always use "." whatever the user's language.
  std::setlocale(LC_NUMERIC, "C");
}

}  // namespace framefit
