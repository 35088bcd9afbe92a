#pragma once

// Whether a path names a file the media library may read. Both the programs (before a path goes
// to a worker) and the worker (before the library opens it) ask, since the path may be renamed
// over in between.

#include <optional>
#include <string>

namespace framefit {

// True when the path, after following links, names an existing regular file. A directory, FIFO,
// socket or device is not a file: the media library could block reading a FIFO.
// IsExistingFile("") -> false.
bool IsExistingFile(const std::string& path);

// Why the path cannot be read as a file, in the system's own words, or nullopt when it can: a
// regular file (after links) that opens for reading and gives its first byte (an empty file does).
// "No such file or directory", "Permission denied" (the file's own, or a folder's on the way),
// "Input/output error"; "a folder, not a file"; "not a regular file" (a FIFO, socket or device).
// The path is opened once, without blocking (a FIFO opens at once, with no writer), and what was
// opened is what is judged: a FIFO renamed over the file between two looks cannot hang it.
std::optional<std::string> ReadableFileProblem(const std::string& path);

}  // namespace framefit
