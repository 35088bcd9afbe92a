#pragma once

// Letters compared the way people type names and units: A to Z and a to z alike, every other byte
// as it is.

#include <cstddef>
#include <string_view>

namespace framefit {

// LowerAscii('M') -> 'm'; any byte but A to Z comes back as it is.
inline char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// EqualIgnoringCase("DVD5", "dvd5") -> true; ("kib", "KiB") -> true; ("é", "É") -> false.
inline bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

}  // namespace framefit
