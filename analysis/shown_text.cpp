/*
 * Checks and escapes text by the UTF-8 rules, one sequence at a time. Utf8SequenceLength measures
 * the valid sequence at the front of a text, or finds none. IsUtf8 walks the text with it. Escaped
 * copies valid sequences, writes each byte outside one as \xNN and, for ShownText only, turns C0
 * and C1 controls into escapes.
 */
#include "analysis/shown_text.h"

#include <cstdio>

namespace framefit {
namespace {

// The length of the UTF-8 sequence that starts text (1 to 4 bytes), or 0 when it is not one:
// overlong forms, surrogates and code points above U+10FFFF are not UTF-8.
std::size_t Utf8SequenceLength(std::string_view text) {
  // text must not be empty; callers pass substr(i) with i inside the text.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // 0xC0 and 0xC1 would only start overlong two-byte forms, and 0xF5 and up code points past
  // U+10FFFF, so those leads, like a bare continuation byte 0x80 to 0xBF, return 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After 0xE0 a second byte below 0xA0 would be overlong, and after 0xED one above 0x9F a
    // surrogate; 0xF0 needs 0x90 or more and 0xF4 at most 0x8F to stay within U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is rejected.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

std::string HexEscape(unsigned char byte) {
  char escape[5];
  // Four characters and the terminator: 0xE9 -> "\xE9".
  std::snprintf(escape, sizeof escape, "\\x%02X", byte);
  return escape;
}

std::string Escaped(std::string_view text, bool escape_controls) {
  std::string shown;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    // Only the lead byte is escaped and the walk moves on by one, so a valid sequence right after
    // it is still kept.
    if (length == 0) {
      shown += HexEscape(byte);
      ++i;
      continue;
    }
    if (escape_controls && length == 1 && (byte < 0x20 || byte == 0x7F)) {
      switch (byte) {
        case '\t': shown += "\\t"; break;
        case '\n': shown += "\\n"; break;
        case '\r': shown += "\\r"; break;
        default: shown += HexEscape(byte);
      }
    } else if (escape_controls && length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      shown += "\\u00" + HexEscape(static_cast<unsigned char>(text[i + 1])).substr(2);  // C1 controls
    } else {
      shown.append(text.substr(i, length));
    }
    i += length;
  }
  return shown;
}

}  // namespace

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8SequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string ShownText(std::string_view text) { return Escaped(text, true); }

std::string JsonFileName(std::string_view path) { return Escaped(path, false); }

}  // namespace framefit
