#pragma once

// The worker's side of an analysis: requests in, results out, each analysis under its deadline.

#include "media/media_library.h"

namespace framefit {


// Reads request frames (analysis/wire_format.h) from in_fd and answers each with a result frame on
// out_fd, until in_fd ends (status 0) or a request does not decode (status 1). Each analysis is
// AnalyzeMedia on the library; when it is still running at the request's deadline, a watchdog
// thread asks the library to stop (MediaLibrary::RequestTerminate), and the answer is TimedOut
// whatever the library then gave. The watchdog thread starts on the first request, so call it
// after the sandbox is entered.
int ServeAnalyses(MediaLibrary& library, int in_fd, int out_fd);

// The whole worker program over a library: death with its program (SIGKILL when the thread that
// started it ends, so the programs start their workers on their main thread), the text locale,
// an allocation that fails under the memory limit ends the process with WorkerExitOutOfMemory,
// the library's first-use set-up, the sandbox (refusing with WorkerExitNoSandbox and its reason
// on standard error when it cannot be entered), then ServeAnalyses on standard input and output.
int RunWorker(MediaLibrary& library);

}  // namespace framefit
