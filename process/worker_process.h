#pragma once

// One worker process as the programs hold it: started with one end of a SOCK_SEQPACKET socket
// pair as its standard input and output (process/wire.h), sent and read one message at a time,
// killed and reaped, and its end put into words. The analysis's pool
// (analysis/analysis_workers.h) and the measuring worker's client
// (measure_client/measure_workers.h) are both made of it, and time their requests alike
// (WorkerDeadline); each sets its own deadline once the worker has begun.

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace framefit {

struct WorkerProcess {
  pid_t Pid = -1;   // -1: not running
  int Socket = -1;  // the program's end of the worker's standard input and output
  bool Running() const { return Pid > 0; }
};

// Starts program (no arguments) with a new socket pair as its standard input and output.
// nullopt when it runs; else why not: "cannot make its socket pair: <reason>", "cannot start
// <program>: <reason>" (the process is left not running).
std::optional<std::string> StartWorkerProcess(const std::string& program, WorkerProcess& process);

// Sends message as one message; a worker that has gone shows as its socket's end when read.
void SendToWorker(const WorkerProcess& process, const std::string& message);
// The same with a copy of each descriptor of files riding along (SCM_RIGHTS, at most
// MaxMessageFiles, process/wire.h): the worker gets its own descriptors of the same open files, in
// order (worker_side/worker_pipe.h, ReadMessageWithFiles).
void SendToWorker(const WorkerProcess& process, const std::string& message, std::span<const int> files);

// What one read of the worker's socket, which does not wait, gave: Closed when its socket has
// ended (a message is never empty); otherwise Message, empty when none is there yet or the read
// was interrupted. buffer holds the message: give it MaxMessageBytes + 1 bytes, so that a longer
// message arrives with one byte more, which the decoders refuse.
struct WorkerReceipt {
  bool Closed = false;
  std::string_view Message;
};
WorkerReceipt ReceiveFromWorker(const WorkerProcess& process, std::vector<char>& buffer);

// Whether the worker ended while nobody asked anything of it (killed from outside, say); it is
// left to be reaped.
bool EndedOnItsOwn(const WorkerProcess& process);

// Its wait status once it has ended (reaped and forgotten then); nullopt while it runs.
std::optional<int> EndedNow(WorkerProcess& process);

// Kills it (nothing happens to one that has already ended), reaps it and forgets it: its wait
// status. Waiting cannot hang, since a killed process ends.
int KillAndReap(WorkerProcess& process);

// Closes its socket, so that it finishes and ends, and reaps it; kills it when it has not ended by
// kill_at. Nothing for a worker that is not running. Close the sockets of many workers first
// (CloseWorkerSocket), so that they all end at once.
void CloseWorkerSocket(WorkerProcess& process);
void EndWorkerBy(WorkerProcess& process, std::chrono::steady_clock::time_point kill_at);

// When a worker is killed over one request: WorkerStartLimit after the request is sent, until the
// worker says it has begun ("started": a start-up slowed by loading libraries or a busy machine
// does not eat the request's time); from then, the request's own deadline, counted from that
// moment, which the caller may move on as the work goes (a measurement's grows with its rows).
struct WorkerDeadline {
  std::chrono::steady_clock::time_point KillAt;
  bool Began = false;  // the worker said it began this request

  // The request is sent now: the start limit from now.
  void Sent();
  // The worker's "started": allowed from now. A second one for the same request would put off
  // its deadline: WireError (process/wire.h), as for any answer that makes no sense.
  void Begin(std::chrono::milliseconds allowed);
};

// How a worker's request ended without its answer, in one vocabulary for every client (the
// analysis's pool, the measuring worker's client); each puts it into its own result and sentence.
enum class WorkerEndKind {
  Crashed,      // a fault signal (SIGSEGV, SIGABRT, ...) or an exit status not below
  Killed,       // a signal that came from outside (SIGKILL, SIGTERM, ...)
  Filtered,     // SIGSYS: its system-call filter refused a call
  OutOfMemory,  // WorkerExitOutOfMemory
  NoSandbox,    // WorkerExitNoSandbox
  CannotStart,  // StartWorkerProcess failed
  NotBegun,     // no "started" within WorkerStartLimit: started too slowly
  Hung,         // past its deadline, killed
  ClosedWithoutAnswer,  // closed its socket without an answer and did not end within WorkerKillGrace
  BrokenAnswer,         // sent what does not decode, or what no request asked for
};
struct WorkerEnd {
  WorkerEndKind Kind = WorkerEndKind::Crashed;
  // Crashed and Killed: "signal 11, Segmentation fault", "it ended with status 1"; NoSandbox: "its
  // sandbox could not be set up"; CannotStart: StartWorkerProcess's reason; NotBegun: "it did not
  // begin within 30 seconds"; ClosedWithoutAnswer and BrokenAnswer, to follow the worker's name:
  // "closed its socket without an answer and did not end", "sent an answer that does not decode";
  // otherwise empty.
  std::string Detail;
};
// From the wait status of a worker that the program did not kill.
WorkerEnd WhyWorkerEnded(int wait_status);
// From what the program saw (NotBegun, Hung, ClosedWithoutAnswer, BrokenAnswer), with the words above.
WorkerEnd WorkerEndSeen(WorkerEndKind kind);

// How often a client that waits for a worker looks up from its socket: to run the caller's
// while-waiting step or read its cancel flag, and to see whether a worker that closed its socket
// has ended.
inline constexpr std::chrono::milliseconds WorkerWaitStep{10};

// The worker program name installed beside the running program: <the program's folder>/../libexec/
// framefit/<name>, which is also where the build tree puts it.
std::string InstalledWorkerProgram(std::string_view name);

}  // namespace framefit
