#pragma once

// What every worker program shares (framefit-worker and framefit-measure-worker), apart from
// the media libraries each loads: its bond to the program that started it, and its end of the pipe.

#include <string>

namespace framefit {

// What every worker program does first (framefit-worker and framefit-measure-worker): it is
// killed (SIGKILL) when the thread that started it ends, so that it never works on for a program
// that has gone, and an allocation that fails under its memory limit ends it with
// WorkerExitOutOfMemory.
void BindWorkerToItsProgram();

// The worker's end of its pipe: ReadSome appends what arrives on fd to buffer (false at the end of
// input or on an error, retrying an interrupted read); WriteAll writes every byte (false when the
// reader has gone).
bool ReadSome(int fd, std::string& buffer);
bool WriteAll(int fd, const std::string& bytes);

}  // namespace framefit
