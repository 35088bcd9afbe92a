#pragma once

// Texts that came from outside the program (a file's name, what the media library read from a
// file, what a worker said) as they may be shown: on a terminal nothing raw that could move the
// cursor, retitle the window or recolour it gets through, and nothing is silently replaced.

#include <string>
#include <string_view>

namespace framefit {

// True when text is UTF-8 throughout: no overlong form, no surrogate, nothing above U+10FFFF, no
// cut sequence. IsUtf8("\xc3\x9c" "ber") -> true; ("caf\xe9") -> false; ("\xc0\xaf") -> false;
// ("") -> true. Control characters are UTF-8.
bool IsUtf8(std::string_view text);

// Control characters and bytes that are not UTF-8 written as escapes: "a\tb.avi" -> "a\\tb.avi";
// "caf\xe9.avi" -> "caf\\xE9.avi"; "\x1b[2J" -> "\\x1B[2J"; a C1 control U+009B -> "\\u009B";
// "Über.avi" stays.
std::string ShownText(std::string_view text);

// A file name for JSON, which escapes control characters itself: only bytes that are not UTF-8 are
// written as "\\xNN". "caf\xe9.avi" -> "caf\\xE9.avi"; "a\tb" stays "a\tb".
std::string JsonFileName(std::string_view path);

}  // namespace framefit
