// How a worker ended, in the one vocabulary both clients put into their own words: from its wait
// status, and from what the client saw.

#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <string>

#include "process/worker_process.h"
#include "process/worker_protocol.h"

namespace framefit {
namespace {

// Each row pairs a raw wait status, built as W_EXITCODE(exit code, signal), with the kind and
// detail WhyWorkerEnded must give; a clean exit with status 0 still counts as Crashed, and the
// worker's own exit codes map to their own kinds.
struct Ending {
  int WaitStatus;
  WorkerEndKind Kind;
  std::string Detail;
};

TEST(WorkerEnd, TheWaitStatusSaysHowTheWorkerEnded) {
  const Ending endings[] = {
      {W_EXITCODE(0, SIGSEGV), WorkerEndKind::Crashed, "signal 11, Segmentation fault"},
      {W_EXITCODE(0, SIGABRT), WorkerEndKind::Crashed, "signal 6, Aborted"},
      {W_EXITCODE(1, 0), WorkerEndKind::Crashed, "it ended with status 1"},
      {W_EXITCODE(0, 0), WorkerEndKind::Crashed, "it ended with status 0"},  // without an answer
      {W_EXITCODE(0, SIGKILL), WorkerEndKind::Killed, "signal 9, Killed"},
      {W_EXITCODE(0, SIGTERM), WorkerEndKind::Killed, "signal 15, Terminated"},
      {W_EXITCODE(0, SIGSYS), WorkerEndKind::Filtered, ""},
      {W_EXITCODE(WorkerExitOutOfMemory, 0), WorkerEndKind::OutOfMemory, ""},
      {W_EXITCODE(WorkerExitNoSandbox, 0), WorkerEndKind::NoSandbox, "its sandbox could not be set up"},
  };
  for (const Ending& ending : endings) {
    // Detail labels the trace, so rows with empty Detail (Filtered, OutOfMemory) show only their
    // kind on failure.
    SCOPED_TRACE(ending.Detail);
    const WorkerEnd end = WhyWorkerEnded(ending.WaitStatus);
    EXPECT_EQ(end.Kind, ending.Kind);
    EXPECT_EQ(end.Detail, ending.Detail);
  }
}

// WorkerEndSeen covers endings the client notices without any wait status; Hung carries an empty
// detail, as Filtered and OutOfMemory do above.
TEST(WorkerEnd, WhatTheClientSawHasItsWords) {
  EXPECT_EQ(WorkerEndSeen(WorkerEndKind::NotBegun).Detail, "it did not begin within 30 seconds");
  EXPECT_EQ(WorkerEndSeen(WorkerEndKind::ClosedWithoutAnswer).Detail,
            "closed its socket without an answer and did not end");
  EXPECT_EQ(WorkerEndSeen(WorkerEndKind::BrokenAnswer).Detail, "sent an answer that does not decode");
  EXPECT_EQ(WorkerEndSeen(WorkerEndKind::Hung).Detail, "");
}

}  // namespace
}  // namespace framefit
