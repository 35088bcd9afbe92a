#include "worker/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>

#include "analysis/worker_protocol.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace framefit {
namespace {

[[noreturn]] void Fail(const std::string& what, int error_number) {
  throw SandboxError(what + ": " + std::strerror(error_number));
}

// Debian 12's kernel headers stop at Landlock ABI 2; ABI 3 (Linux 6.2) added the right to truncate
// a file, with this value in its <linux/landlock.h>.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif

// Every right that changes the file system, as the Landlock ABI 1 defines them; ABI 2 adds REFER
// (linking or renaming across directories), ABI 3 TRUNCATE.
constexpr __u64 WriteRightsAbi1 = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                   LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                   LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                   LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                   LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;

// Open flags that write, create or empty a file. O_TMPFILE without its O_DIRECTORY part, which
// opening a directory to list it also sets.
constexpr scmp_datum_t WritingOpenFlags =
    O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND | (O_TMPFILE & ~O_DIRECTORY);

// Calls allowed whatever their arguments; see the header for why each group is there.
constexpr int AllowedCalls[] = {
    // files, on descriptors already open or opened read-only
    SCMP_SYS(read), SCMP_SYS(pread64), SCMP_SYS(readv), SCMP_SYS(write), SCMP_SYS(writev),
    SCMP_SYS(lseek), SCMP_SYS(close), SCMP_SYS(fstat), SCMP_SYS(stat), SCMP_SYS(lstat),
    SCMP_SYS(newfstatat), SCMP_SYS(statx), SCMP_SYS(getdents64), SCMP_SYS(readlink),
    SCMP_SYS(readlinkat), SCMP_SYS(access), SCMP_SYS(faccessat), SCMP_SYS(faccessat2),
    SCMP_SYS(getcwd), SCMP_SYS(fcntl),
    // memory
    SCMP_SYS(brk), SCMP_SYS(mmap), SCMP_SYS(munmap), SCMP_SYS(mprotect), SCMP_SYS(mremap),
    SCMP_SYS(madvise),
    // threads and their synchronisation
    SCMP_SYS(futex), SCMP_SYS(set_robust_list), SCMP_SYS(rseq), SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity), SCMP_SYS(getpid), SCMP_SYS(gettid), SCMP_SYS(exit),
    SCMP_SYS(exit_group), SCMP_SYS(restart_syscall),
    // signals
    SCMP_SYS(rt_sigaction), SCMP_SYS(rt_sigprocmask), SCMP_SYS(rt_sigreturn), SCMP_SYS(sigaltstack),
    // time and randomness
    SCMP_SYS(clock_gettime), SCMP_SYS(clock_getres), SCMP_SYS(clock_nanosleep), SCMP_SYS(nanosleep),
    SCMP_SYS(gettimeofday), SCMP_SYS(time), SCMP_SYS(getrandom),
#ifdef __SANITIZE_ADDRESS__
    // AddressSanitizer tests whether memory is readable by writing it into a pipe of its own.
    SCMP_SYS(pipe2),
#endif
};

// The calls of a worker with a writable folder (SandboxOptions::WritableFolder), the measuring one:
// the encoders' statistics files are made, renamed into place and removed; libx265 asks for the
// NUMA policy (libnuma) and libsvtav1 for the user ids before they start their threads.
constexpr int WritingCalls[] = {
    SCMP_SYS(open), SCMP_SYS(openat), SCMP_SYS(rename), SCMP_SYS(renameat), SCMP_SYS(renameat2),
    SCMP_SYS(unlink), SCMP_SYS(unlinkat), SCMP_SYS(ftruncate), SCMP_SYS(fsync), SCMP_SYS(fdatasync),
    SCMP_SYS(dup), SCMP_SYS(get_mempolicy), SCMP_SYS(getuid), SCMP_SYS(geteuid), SCMP_SYS(getgid), SCMP_SYS(getegid),
};

struct FilterDeleter {
  void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

void Check(int result, const char* what) {
  if (result < 0) Fail(std::string("cannot install the system-call filter (") + what + ")", -result);
}

bool IsSingleThreaded() {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) throw SandboxError("cannot count the threads in /proc/self/task: " + error.message());
  return std::distance(begin(tasks), end(tasks)) == 1;
}

}  // namespace

bool LimitMemory(std::uint64_t bytes) {
#ifdef __SANITIZE_ADDRESS__
  (void)bytes;
  return false;  // its shadow memory already takes terabytes of address space
#else
  const rlimit limit{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &limit) != 0) Fail("cannot limit the address space", errno);
  return true;
#endif
}

int RestrictFileSystem(const std::string& writable_folder) {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 0) {
    // EPERM: a container's own system-call policy refuses Landlock; the filter still holds.
    if (errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) return 0;
    Fail("cannot ask the kernel for Landlock", errno);
  }
  landlock_ruleset_attr attributes{};
  attributes.handled_access_fs = WriteRightsAbi1 | (abi >= 2 ? LANDLOCK_ACCESS_FS_REFER : 0) |
                                 (abi >= 3 ? LANDLOCK_ACCESS_FS_TRUNCATE : 0);
  // No rule follows but the writable folder's: the handled rights are granted nowhere else.
  const long ruleset = syscall(SYS_landlock_create_ruleset, &attributes, sizeof attributes, 0);
  if (ruleset < 0) Fail("cannot create the Landlock rule set", errno);
  const int ruleset_fd = static_cast<int>(ruleset);
  if (!writable_folder.empty()) {
    landlock_path_beneath_attr beneath{};
    beneath.allowed_access = attributes.handled_access_fs;
    beneath.parent_fd = open(writable_folder.c_str(), O_PATH | O_CLOEXEC | O_DIRECTORY);
    const bool added = beneath.parent_fd >= 0 &&
                       syscall(SYS_landlock_add_rule, ruleset_fd, LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) == 0;
    const int error_number = errno;
    if (beneath.parent_fd >= 0) close(beneath.parent_fd);
    if (!added) {
      close(ruleset_fd);
      Fail("cannot let the worker write in " + writable_folder, error_number);
    }
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
    const int error_number = errno;
    close(ruleset_fd);
    Fail("cannot set no-new-privileges", error_number);
  }
  const long restricted = syscall(SYS_landlock_restrict_self, ruleset_fd, 0);
  const int error_number = errno;
  close(ruleset_fd);
  if (restricted != 0) Fail("cannot apply the Landlock rule set", error_number);
  return static_cast<int>(abi);
}

void InstallSystemCallFilter(bool writable) {
  const Filter filter(seccomp_init(SCMP_ACT_KILL_PROCESS));
  if (!filter) throw SandboxError("cannot install the system-call filter: libseccomp failed to start");
  scmp_filter_ctx context = filter.get();
  Check(seccomp_attr_set(context, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_KILL_PROCESS), "foreign architectures");
  Check(seccomp_attr_set(context, SCMP_FLTATR_CTL_TSYNC, 1), "all threads");

  for (const int call : AllowedCalls) Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0), "allowed call");
  if (writable) {
    // Landlock keeps the file calls to the writable folder.
    for (const int call : WritingCalls) Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0), "writing call");
    // libx265's threads lower their own priority: only the calling thread's (who 0).
    Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(getpriority), 1, SCMP_A1(SCMP_CMP_EQ, 0)), "getpriority");
    Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(setpriority), 1, SCMP_A1(SCMP_CMP_EQ, 0)), "setpriority");
    // libx265 (through libnuma) pins its threads to processors and sets their memory policy: the
    // calling thread's (pid 0; set_mempolicy has no other). libsvtav1 pins threads by their ids
    // and asks for a real-time scheduler; refused, it goes on.
    Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(sched_setaffinity), 1, SCMP_A0(SCMP_CMP_EQ, 0)),
          "sched_setaffinity");
    Check(seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(sched_setaffinity), 1, SCMP_A0(SCMP_CMP_NE, 0)),
          "sched_setaffinity");
    Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(set_mempolicy), 0), "set_mempolicy");
    Check(seccomp_rule_add(context, SCMP_ACT_ERRNO(EPERM), SCMP_SYS(sched_setscheduler), 0), "sched_setscheduler");
  } else {
    Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(openat), 1,
                           SCMP_A2(SCMP_CMP_MASKED_EQ, WritingOpenFlags, 0)),
          "openat");
    Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(open), 1, SCMP_A1(SCMP_CMP_MASKED_EQ, WritingOpenFlags, 0)),
          "open");
  }
  Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(ioctl), 1, SCMP_A1(SCMP_CMP_EQ, TCGETS)), "ioctl");
  Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(clone), 1,
                         SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)),
        "clone");
  Check(seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0), "clone3");
  Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1,
                         SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))),
        "tgkill");
  Check(seccomp_rule_add(context, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, SCMP_A2(SCMP_CMP_EQ, 0)), "prlimit64");

#ifdef __SANITIZE_ADDRESS__
  __lsan_do_leak_check();  // at exit it would need ptrace; later calls and the exit check do nothing
#endif
  Check(seccomp_load(context), "loading");
}

SandboxReport EnterSandbox(const SandboxOptions& options) {
  if (!IsSingleThreaded()) throw SandboxError("cannot enter the sandbox: the process already runs other threads");
  SandboxReport report;
  report.MemoryLimited = LimitMemory(options.AddressSpaceBytes);
  report.LandlockAbi = RestrictFileSystem(options.WritableFolder);
  InstallSystemCallFilter(!options.WritableFolder.empty());
  return report;
}

}  // namespace framefit
