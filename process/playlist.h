#pragma once

// A playlist is told by its first bytes, before a library is handed the file: both media libraries
// would read the files or addresses it names (local files, http ones) in place of the file itself,
// whatever its name says.

#include <cstddef>
#include <string_view>

namespace framefit {

// What an analysis (AnalysisStop::NotReadable) and a measurement (MeasureStop::CannotDecode) say of one.
inline constexpr std::string_view PlaylistReason = "a playlist, not a video file";

// How many of a file's first bytes IsPlaylist needs at most.
inline constexpr std::size_t PlaylistProbeBytes = 512;

// Whether a file that begins with these bytes is a playlist: an M3U or HLS one ("#EXTM3U"), a PLS
// one ("[playlist]"), FFmpeg's concat script ("ffconcat version"), or a DASH manifest (an "<MPD"
// element within them). A UTF-8 byte order mark and white space before the start are passed over;
// letter case does not count. IsPlaylist("\xEF\xBB\xBF#EXTM3U\n...") -> true; IsPlaylist("RIFF") -> false.
bool IsPlaylist(std::string_view first_bytes);

}  // namespace framefit
