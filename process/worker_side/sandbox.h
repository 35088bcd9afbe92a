#pragma once

// The confinement of framefit-worker, the process in which the media library reads files that may
// have been made to harm it, and of framefit-measure-worker, which differs only as
// SandboxOptions says (a larger address space, one writable folder, its private /tmp, and the calls
// its encoders and decoders make). The worker loads the library, then calls EnterSandbox once, before it
// starts any thread and before it opens the first media file; from then on the process can read
// any file it could read before, use memory up to a bound, run threads, and read and write the
// descriptors it already holds (its socket, standard error). It cannot write, create, rename or
// remove a file, open a network or local socket, start a program, or look into another process.
//
// Three layers, each standing on its own:
// 1. Memory: the address space is capped (RLIMIT_AS, soft and hard), so a file that makes the
//    library ask for gigabytes ends in a failed allocation instead of exhausting the machine
//    (why RLIMIT_AS, and the measurements: docs/sandbox.md).
// 2. File system (Landlock, where the kernel has it): every right to write, create, remove,
//    link, rename or (from ABI 3) truncate is handled and none is granted, so the whole file system
//    is read-only for the process; reading files and directories and running the already mapped
//    libraries stay as they are. Changing a file's mode or owner is not a Landlock right: the
//    filter stops it.
//    Without Landlock (ENOSYS, EOPNOTSUPP when it is disabled at boot, EPERM when a container's
//    policy refuses it) the system-call filter alone keeps the file system read-only for the
//    analysis worker; for the measuring worker, whose filter lets it write, its mounts do
//    (RestrictFileSystem).
// 3. System calls (seccomp through libseccomp), an allow-list: any call not listed ends the whole
//    process at once (SCMP_ACT_KILL_PROCESS), which its parent sees as death by SIGSYS. The list
//    is written once, in AllowList in sandbox.cpp, grouped with the reason of each group; an
//    allow-list rather than a deny-list, and what the library was measured to call, is told in
//    docs/sandbox.md. Nothing that writes the file system, makes a socket or a process, or looks
//    into another process is on it. The filter goes to every thread of the process (TSYNC), and a
//    call made through another architecture's numbering (int 0x80, x32) kills as well. The
//    last-chance path's report command cannot run in here (fork, execve): the worker starts with
//    none, and a fault in the library ends it by its signal, which the program reports.
//
// An AddressSanitizer build (the tests' second build) has no memory limit, runs its leak check
// before the filter and may make pipes (docs/sandbox.md says why).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "process/worker_protocol.h"

namespace framefit {

// A part of the sandbox could not be put in place; what() names the part and the system's reason,
// e.g. "cannot install the system-call filter (loading): Invalid argument". The worker must not
// go on.
class SandboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What EnterSandbox put in place: the sandbox's tests read it from their probe.
struct SandboxReport {
  int LandlockAbi = 0;         // the kernel's Landlock ABI version; 0: none, the filter alone
  bool MemoryLimited = false;  // false only in an AddressSanitizer build
};

// What differs between the workers: the analysis worker takes the defaults; the measuring worker
// (framefit-measure-worker), whose encoders keep their two-pass statistics in files, a larger
// address space and one folder where files may be made, written, renamed and removed.
struct SandboxOptions {
  std::uint64_t AddressSpaceBytes = WorkerAddressSpaceBytes;
  // Empty: nothing is writable. Else only this folder is (RestrictFileSystem: through Landlock,
  // or without it through read-only mounts), and the filter adds the allow-list's second group
  // (sandbox.cpp, docs/sandbox.md): open and openat with any flags, rename, unlink, truncate, and
  // what the encoders' and decoders' threads do to themselves, measured on libx265, libsvtav1 and
  // libdav1d (dup, getuid, geteuid, getgid, getegid, get_mempolicy and set_mempolicy,
  // getpriority, setpriority and sched_setaffinity for the calling thread only, prctl
  // PR_SET_NAME); sched_setaffinity for another thread and sched_setscheduler answer EPERM, on
  // which libsvtav1 goes on.
  std::string WritableFolder;
};

// Tests only: FRAMEFIT_SANDBOX_TEST="no-landlock" makes RestrictFileSystem act as on a kernel
// without Landlock, "no-private-tmp" makes the overlay of MakePrivateTemporaryFolder fail as a
// mount below /tmp makes it fail; both may be given, separated by a comma. Each only takes a
// way out that the kernel may take too, and the sandbox holds or refuses there as well.
inline constexpr const char* SandboxTestVariable = "FRAMEFIT_SANDBOX_TEST";

// Gives the calling process, before it starts a thread, a /tmp of its own, for the measuring
// worker's encoders (libxvid writes its statistics in /tmp whatever it is told): new user and
// mount namespaces with the same ids inside, and over /tmp an overlay whose lower layer is the
// system's /tmp, so that its files can still be read and measured, and whose upper layer is a new
// tmpfs of 64 MiB, so that what is written there never reaches the system's /tmp and goes with
// the process, killed or not. The tmpfs is mounted on /dev/shm only while the overlay is made, then
// detached, so that the system's /dev/shm shows again. Throws SandboxError naming the step the
// kernel refused: "cannot make a /tmp of its own (user and mount namespaces): Operation not
// permitted", "... (an overlay on /tmp): Invalid argument" (a mount below /tmp); nothing falls
// back to the system's /tmp.
void MakePrivateTemporaryFolder();

// Caps the address space at bytes (soft and hard limit). Returns false, changing nothing, in an
// AddressSanitizer build. Throws SandboxError when the system refuses.
bool LimitMemory(std::uint64_t bytes = WorkerAddressSpaceBytes);

// Makes the whole file system read-only for the calling thread and the threads it starts later,
// through Landlock, all but writable_folder when one is given (see SandboxOptions); sets
// no-new-privileges, which Landlock requires. Returns the Landlock ABI version applied, or 0 when
// the kernel has no Landlock. Then, without a writable folder, nothing is changed (the filter
// alone forbids writing); with one, the process takes a mount namespace of its own (which only a
// process in a user namespace of its own, or root, may) and every mount in it turns read-only
// and without devices, all but writable_folder, bound onto itself and left writable; where that
// cannot be done it throws "cannot keep the file system read-only without Landlock (<step>):
// <reason>". Throws SandboxError on any other failure.
int RestrictFileSystem(const std::string& writable_folder = {});

// Installs the system-call allow-list (sandbox.cpp) on every thread of the process, with its
// second group when writable; irreversible. Throws SandboxError when it cannot be installed.
void InstallSystemCallFilter(bool writable = false);

// The one call a worker makes (the measuring worker right after MakePrivateTemporaryFolder):
// LimitMemory, RestrictFileSystem, InstallSystemCallFilter, in this order (the filter forbids the calls the other two make). Throws SandboxError, before
// changing anything, when the process already runs more than one thread: Landlock binds only the
// calling thread and the ones it starts afterwards.
// EnterSandbox() -> {landlock_abi = 7, memory_limited = true} on a 6.15 or later kernel.
SandboxReport EnterSandbox(const SandboxOptions& options = {});

}  // namespace framefit
