#pragma once

// What the programs and their workers (framefit-worker, framefit-measure-worker) agree on besides
// the messages: how a worker's end tells what went wrong, and the limits each request runs under.

#include <time.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace framefit {

// The deadline of one analysis unless --timeout says otherwise.
inline constexpr std::chrono::milliseconds DefaultAnalysisTimeout{10'000};
// The longest deadline a request carries (its 32-bit count of milliseconds): about 49.7 days.
inline constexpr std::chrono::milliseconds MaxAnalysisTimeout{0xFFFF'FFFF};
// After the deadline the worker has asked the library to stop; this long later it is killed. A
// worker that closed its socket without an answer has as long to end before it is killed.
inline constexpr std::chrono::milliseconds WorkerKillGrace{1'000};
// A worker that has not begun a file this long after it was sent is taken as broken: far above
// the tenth of a second a start takes, and above what one takes while hundreds of others load
// the library on two processors. The file's own deadline counts only from when it begins.
inline constexpr std::chrono::milliseconds WorkerStartLimit{30'000};
// The worker's address space: far above the library's needs (about 40 MiB measured, 170 MiB for a
// moment with its watchdog thread), far below what a machine running a desktop program can spare.
inline constexpr std::uint64_t WorkerAddressSpaceBytes = std::uint64_t{1} << 30;
inline constexpr char WorkerAddressSpaceText[] = "1 GiB";

// Exit statuses of the worker that are not a crash.
inline constexpr int WorkerExitOutOfMemory = 3;  // an allocation failed under the address-space limit
inline constexpr int WorkerExitNoSandbox = 4;    // the sandbox could not be set up; it refuses to run

// A deadline given as seconds (the programs' --timeout): rounded up to whole milliseconds and
// taken as MaxAnalysisTimeout when longer; nullopt unless seconds is a number above 0.
// DeadlineFromSeconds(2.5) -> 2500 ms; (0.0001) -> 1 ms; (1e300) -> MaxAnalysisTimeout; (NaN) -> nullopt.
std::optional<std::chrono::milliseconds> DeadlineFromSeconds(double seconds);
// What the programs say (after their name) when DeadlineFromSeconds gives nullopt.
inline constexpr char TimeoutUsage[] = "--timeout: give the seconds as a number above 0";

// A wait as ppoll takes it, for any length the deadlines reach (no int in between: 25 days of
// milliseconds do not fit one): below 0 is 0. WaitTimespec(1500ms) -> {1, 500000000};
// WaitTimespec(-5ms) -> {0, 0}; WaitTimespec(25 days) -> {2160000, 0}.
timespec WaitTimespec(std::chrono::nanoseconds wait);

// "10 seconds", "1 second", "0.5 seconds", "4294967.295 seconds": a deadline as the messages say
// it, to the millisecond, without zeros at the end.
std::string DeadlineText(std::chrono::milliseconds deadline);

}  // namespace framefit
