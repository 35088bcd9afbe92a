#pragma once

// The confinement of framefit-worker, the process in which the media library reads files that may
// have been made to harm it. The worker loads the library, then calls EnterSandbox once, before it
// starts any thread and before it opens the first media file; from then on the process can read
// any file it could read before, use memory up to a bound, run threads, and read and write the
// descriptors it already holds (its pipe, standard error). It cannot write, create, rename or
// remove a file, open a network or local socket, start a program, or look into another process.
//
// Three layers, each standing on its own:
// 1. Memory: the address space is capped (RLIMIT_AS, soft and hard), so a file that makes the
//    library ask for gigabytes ends in a failed allocation instead of exhausting the machine.
//    RLIMIT_AS rather than RLIMIT_DATA: the library and glibc map little (measured: 32 MiB of
//    address space once loaded, 36 MiB after all fixtures and 268 damaged files, 108 MiB with one
//    more thread, whose stack takes 8 MiB and whose glibc heap 64 MiB, 169 MiB for a moment while
//    glibc reserves that heap), and RLIMIT_AS also bounds the mappings that RLIMIT_DATA leaves out
//    (read-only and PROT_NONE ones).
// 2. File system (Landlock, where the kernel has it): every right to write, create, remove,
//    link, rename or (from ABI 3) truncate is handled and none is granted, so the whole file system
//    is read-only for the process; reading files and directories and running the already mapped
//    libraries stay as they are. Changing a file's mode or owner is not a Landlock right: the
//    filter stops it.
//    Without Landlock (ENOSYS, EOPNOTSUPP when it is disabled at boot, EPERM when a container's
//    policy refuses it) the system-call
//    filter alone keeps the file system read-only.
// 3. System calls (seccomp through libseccomp), an ALLOWLIST: any call not listed ends the whole
//    process at once (SCMP_ACT_KILL_PROCESS), which its parent sees as death by SIGSYS. An
//    allowlist rather than a denylist because it also shuts out the calls nobody thought of
//    (io_uring, bpf, memfd_create, open_by_handle_at, ...), and what the library needs is short and
//    measured: over every fixture and 268 damaged files it made only openat (read-only), read,
//    lseek, newfstatat, close, brk, mmap, munmap and write, plus what glibc needs for threads
//    (clone3, rseq, set_robust_list, rt_sigprocmask, futex, madvise, exit) and for
//    MediaInfo_Option(handle, "File_RequestTerminate", "") on a watchdog thread (a malloc there:
//    mmap, munmap, mprotect for that thread's heap). The list, with the arguments checked:
//      files       read pread64 readv write writev lseek close fstat stat lstat newfstatat statx
//                  getdents64 readlink readlinkat access faccessat faccessat2 getcwd fcntl;
//                  openat and open only when the flags hold none of O_WRONLY, O_RDWR, O_CREAT,
//                  O_TRUNC, O_APPEND, O_TMPFILE (a masked comparison); ioctl only TCGETS (isatty)
//      memory      brk mmap munmap mprotect mremap madvise
//      threads     clone only with CLONE_THREAD (no fork, no vfork); clone3 answers ENOSYS, since
//                  its flags sit in memory a filter cannot read, and glibc then falls back to
//                  clone; futex set_robust_list rseq sched_yield sched_getaffinity getpid gettid
//                  exit exit_group restart_syscall; tgkill only to this process (abort, raise)
//      signals     rt_sigaction rt_sigprocmask rt_sigreturn sigaltstack
//      time        clock_gettime clock_getres clock_nanosleep nanosleep gettimeofday time
//      other       getrandom; prlimit64 only to read a limit, never to set one
//    Everything else kills: socket, connect, execve, execveat, fork, vfork, openat2, creat,
//    mkdir, rename*, unlink*, link*, symlink*, rmdir, mknod, chmod/chown family, truncate,
//    ftruncate, ptrace, process_vm_readv/writev, kill, prctl, setrlimit, ...
//    The filter goes to every thread of the process (TSYNC), and a call made through another
//    architecture's numbering (int 0x80, x32) kills as well. The last-chance path's report command
//    cannot run in here (fork, execve): the worker starts with none, and a fault in the library
//    still ends it with the runtime-error text and exit status.
//
// What an AddressSanitizer build (the tests' second build) changes: the sanitizer reserves
// terabytes of address space for its shadow memory, so no address-space or data limit can be set
// under it (measured: every later mapping fails); there the memory limit is left out and the report
// says so. Its leak check at exit needs a helper process and ptrace, which the filter forbids, so
// it runs once just before the filter. It tests whether memory is readable through a pipe of its
// own, so pipe2 is allowed there too. Its report on a memory error comes out whole in the sandbox
// (it symbolizes in-process).

#include <cstdint>
#include <stdexcept>
#include <string>

#include "analysis/worker_protocol.h"
#include <string>

#include "analysis/worker_protocol.h"

namespace framefit {

// A part of the sandbox could not be put in place; what() names the part and the system's reason,
// e.g. "cannot install the system-call filter (loading): Invalid argument". The worker must not
// go on.
class SandboxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What EnterSandbox put in place, for the worker to state when it starts.
struct SandboxReport {
  int LandlockAbi = 0;         // the kernel's Landlock ABI version; 0: none, the filter alone
  bool MemoryLimited = false;  // false only in an AddressSanitizer build
};

// What differs between the workers: the analysis worker takes the defaults; the measuring worker
// (framefit-measure-worker), whose encoders keep their two-pass statistics in files, a larger
// address space and one folder where files may be made, written, renamed and removed.
struct SandboxOptions {
  std::uint64_t AddressSpaceBytes = WorkerAddressSpaceBytes;
  // Empty: nothing is writable. Else Landlock grants every right beneath this folder (only), and
  // the filter lets open and openat create and write files, and rename, unlink and truncate them.
  // It also allows what the encoders' threads do to themselves, measured on libx265 and libsvtav1:
  // dup, getuid, geteuid, getgid, getegid, get_mempolicy and set_mempolicy (the calling thread's),
  // getpriority and setpriority and sched_setaffinity for the calling thread only (who or pid 0);
  // sched_setaffinity for another thread and sched_setscheduler (a real-time scheduler) answer
  // EPERM, on which libsvtav1 goes on.
  // Where the kernel has no Landlock those calls are allowed wherever the process's own
  // permissions allow, so the measuring worker gives a /tmp of its own (measure/measure_worker.h).
  std::string WritableFolder;
};

// Caps the address space at bytes (soft and hard limit). Returns false, changing nothing, in an
// AddressSanitizer build. Throws SandboxError when the system refuses.
bool LimitMemory(std::uint64_t bytes = WorkerAddressSpaceBytes);

// Makes the whole file system read-only for the calling thread and the threads it starts later,
// through Landlock, all but writable_folder when one is given (see SandboxOptions); sets
// no-new-privileges, which Landlock requires. Returns the Landlock ABI version applied, or 0 when
// the kernel has no Landlock (then nothing is changed). Throws SandboxError on any other failure.
int RestrictFileSystem(const std::string& writable_folder = {});

// Installs the system-call allowlist above on every thread of the process, with the writing calls
// of SandboxOptions::WritableFolder when writable; irreversible. Throws SandboxError when it
// cannot be installed.
void InstallSystemCallFilter(bool writable = false);

// The one call a worker makes: LimitMemory, RestrictFileSystem, InstallSystemCallFilter, in
// this order (the filter forbids the calls the other two make). Throws SandboxError, before
// changing anything, when the process already runs more than one thread: Landlock binds only the
// calling thread and the ones it starts afterwards.
// EnterSandbox() -> {landlock_abi = 7, memory_limited = true} on a 6.15 or later kernel.
SandboxReport EnterSandbox(const SandboxOptions& options = {});

}  // namespace framefit
