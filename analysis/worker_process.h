#pragma once

// One worker process as the programs hold it: started with a socket as its standard input and
// output, fed frames (analysis/wire_format.h), reaped, and its end put into words. The analysis's
// pool (analysis/analysis_workers.h) and the measuring worker's client
// (analysis/measure_workers.h) are both made of it.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

namespace framefit {

struct WorkerProcess {
  pid_t Pid = -1;
  int Socket = -1;  // the program's end of the worker's standard input and output
  bool Running() const { return Pid > 0; }
};

// Starts program (no arguments) with a new socket pair as its standard input and output.
// nullopt when it runs; else why not: "cannot make its pipe: <reason>", "cannot start <program>:
// <reason>" (the process is left not running).
std::optional<std::string> StartWorkerProcess(const std::string& program, WorkerProcess& process);

// Sends payload as one frame. false when the worker has gone (its end of the pipe then tells the
// waiting loop so).
bool SendFrame(const WorkerProcess& process, const std::string& payload);

// Reads what the worker has sent into buffer: false when it has closed its end (or the read
// failed otherwise), true when bytes came or the read was only interrupted.
bool ReceiveSome(const WorkerProcess& process, std::string& buffer);

// Whether the worker ended while nobody asked anything of it (killed from outside, say); it is
// left to be reaped.
bool EndedOnItsOwn(const WorkerProcess& process);

// Kills the worker first when asked, reaps it and forgets it: its wait status.
int EndWorkerProcess(WorkerProcess& process, bool kill_first);

// Closes the worker's pipe, so that it ends, and reaps it; kills it when it has not ended by
// kill_at. Nothing for a worker that is not running.
void CloseWorkerProcess(WorkerProcess& process, std::chrono::steady_clock::time_point kill_at);

// Why a worker that was not killed by the program ended, from its wait status.
enum class WorkerEndKind { Crashed, Filtered, OutOfMemory, NoSandbox };
struct WorkerEnd {
  WorkerEndKind Kind = WorkerEndKind::Crashed;
  // Crashed: "signal 11, Segmentation fault" or "it ended with status 1"; NoSandbox: "its sandbox
  // could not be set up"; otherwise empty.
  std::string Detail;
};
WorkerEnd WhyWorkerEnded(int wait_status);

}  // namespace framefit
