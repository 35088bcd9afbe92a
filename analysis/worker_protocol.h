#pragma once

// What the programs and their analysis worker (framefit-worker) agree on besides the messages:
// how the worker's end tells what went wrong, and the limits each analysis runs under.

#include <chrono>
#include <cstdint>
#include <string>

namespace framefit {

// The deadline of one analysis unless --timeout says otherwise.
inline constexpr std::chrono::milliseconds DefaultAnalysisTimeout{10'000};
// After the deadline the worker has asked the library to stop; this long later it is killed.
inline constexpr std::chrono::milliseconds WorkerKillGrace{1'000};
// The worker's address space: far above the library's needs (about 40 MiB measured, 170 MiB for a
// moment with its watchdog thread), far below what a machine running a desktop program can spare.
inline constexpr std::uint64_t WorkerAddressSpaceBytes = std::uint64_t{1} << 30;
inline constexpr char WorkerAddressSpaceText[] = "1 GiB";

// Exit statuses of the worker that are not a crash.
inline constexpr int WorkerExitOutOfMemory = 3;  // an allocation failed under the address-space limit
inline constexpr int WorkerExitNoSandbox = 4;    // the sandbox could not be set up; it refuses to run

// "10 seconds", "1 second", "0.5 seconds": a deadline as the messages say it.
std::string DeadlineText(std::chrono::milliseconds deadline);

}  // namespace framefit
