#pragma once

// What every worker program shares (framefit-worker and framefit-measure-worker), apart from
// the media libraries each loads: its bond to the program that started it, and its end of the
// socket (a SOCK_SEQPACKET socket pair: process/wire.h).

#include <optional>
#include <string>
#include <vector>

namespace framefit {

// What every worker program does first: every descriptor above standard error is closed (one its
// program left open would be one more way out of the sandbox, where write is allowed); it is
// killed (SIGKILL) when the thread that started it ends, so that it never works on for a program
// that has gone; and an allocation that fails under its memory limit ends it with
// WorkerExitOutOfMemory.
void BindWorkerToItsProgram();

// One message from the program on fd, or nullopt when its end has closed (a request is never
// empty). One longer than MaxMessageBytes comes with a byte too many, which the decoders refuse.
std::optional<std::string> ReadMessage(int fd);

// The same, with the descriptors that came beside the message (SCM_RIGHTS, close-on-exec) put into
// files in the order they were sent, none when none did; the caller's to close. One message brings
// at most MaxMessageFiles (process/wire.h): the kernel drops any beyond them. ReadMessage takes
// none: a descriptor sent to it is dropped by the kernel with the message. This one reads with
// recvmsg, which only a sandbox with a writable folder allows (sandbox.h).
std::optional<std::string> ReadMessageWithFiles(int fd, std::vector<int>& files);

// One message to the program, whole (the socket keeps it so) or not at all: false when it could
// not be sent (the program has gone).
bool WriteMessage(int fd, const std::string& message);

}  // namespace framefit
