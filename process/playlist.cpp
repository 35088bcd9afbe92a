/*
 * Recognises playlists by their first bytes. It trims a UTF-8 byte order mark and leading white
 * space from at most PlaylistProbeBytes bytes, tests three fixed starts without regard to case,
 * and then looks for a DASH manifest.
 */
#include "process/playlist.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace framefit {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() &&
         std::equal(start.begin(), start.end(), text.begin(), [](char a, char b) {
           // The casts to unsigned char keep tolower from receiving a negative char, which it does
           // not accept.
           return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
         });
}

}  // namespace

bool IsPlaylist(std::string_view first_bytes) {
  std::string_view text = first_bytes.substr(0, PlaylistProbeBytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  constexpr std::array<std::string_view, 3> Starts = {"#EXTM3U", "[playlist]", "ffconcat version"};
  if (std::any_of(Starts.begin(), Starts.end(), [text](std::string_view start) { return StartsWithNoCase(text, start); }))
    return true;
  // Unlike the starts, "<MPD" is matched with case, and only inside the probed bytes: "<?xml
  // ...><MPD" gives true.
  return text.starts_with('<') && text.find("<MPD") != std::string_view::npos;
}

}  // namespace framefit
