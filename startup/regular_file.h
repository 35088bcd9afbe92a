#pragma once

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
std::optional<std::string> ReadableFileProblem(const std::string& path);

}  // namespace framefit
