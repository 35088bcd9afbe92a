#include "process/worker_side/sandbox.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "process/worker_protocol.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

namespace framefit {
namespace {

[[noreturn]] void Fail(const std::string& what, int error_number) {
  throw SandboxError(what + ": " + std::strerror(error_number));
}

// Whether the tests asked (SandboxTestVariable) for a step to act as where the kernel refuses it.
bool TestRefuses(std::string_view step) {
  const char* steps = std::getenv(SandboxTestVariable);
  if (steps == nullptr) return false;
  for (std::string_view rest = steps; !rest.empty();) {
    const std::size_t comma = rest.find(',');
    if (rest.substr(0, comma) == step) return true;
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
  }
  return false;
}

bool WriteText(const char* path, const std::string& text) {
  const int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());  // /proc's id maps take one write
  close(fd);
  return written;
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

// One entry of the allow-list: a call, allowed (or answered with an error) always or only when
// one of its arguments compares as given.
struct Rule {
  Rule(int call) : Call(call) {}  // allowed whatever its arguments
  Rule(int call, scmp_arg_cmp only) : Call(call), Only(only) {}
  Rule(int call, std::uint32_t action) : Call(call), Action(action) {}
  Rule(int call, scmp_arg_cmp only, std::uint32_t action) : Call(call), Only(only), Action(action) {}

  int Call;
  std::optional<scmp_arg_cmp> Only;
  std::uint32_t Action = SCMP_ACT_ALLOW;
};

// The whole allow-list: every call not here ends the process. Why each call is here, and what the
// library was measured to make, is in docs/sandbox.md. The first group is every worker's; the
// second only a worker's with a writable folder (SandboxOptions::WritableFolder).
std::vector<Rule> AllowList(bool writable) {
  std::vector<Rule> rules = {
      // Files, on descriptors already open (the socket, standard error) or opened read-only: open
      // and openat only without a flag that writes, creates or empties (a masked comparison);
      // ioctl only TCGETS (isatty).
      {SCMP_SYS(read)}, {SCMP_SYS(pread64)}, {SCMP_SYS(readv)}, {SCMP_SYS(write)}, {SCMP_SYS(writev)},
      {SCMP_SYS(lseek)}, {SCMP_SYS(close)}, {SCMP_SYS(fstat)}, {SCMP_SYS(stat)}, {SCMP_SYS(lstat)},
      {SCMP_SYS(newfstatat)}, {SCMP_SYS(statx)}, {SCMP_SYS(getdents64)}, {SCMP_SYS(readlink)},
      {SCMP_SYS(readlinkat)}, {SCMP_SYS(access)}, {SCMP_SYS(faccessat)}, {SCMP_SYS(faccessat2)},
      {SCMP_SYS(getcwd)}, {SCMP_SYS(fcntl)},
      {SCMP_SYS(openat), SCMP_A2(SCMP_CMP_MASKED_EQ, WritingOpenFlags, 0)},
      {SCMP_SYS(open), SCMP_A1(SCMP_CMP_MASKED_EQ, WritingOpenFlags, 0)},
      {SCMP_SYS(ioctl), SCMP_A1(SCMP_CMP_EQ, TCGETS)},
      // Memory.
      {SCMP_SYS(brk)}, {SCMP_SYS(mmap)}, {SCMP_SYS(munmap)}, {SCMP_SYS(mprotect)}, {SCMP_SYS(mremap)},
      {SCMP_SYS(madvise)},
      // Threads (the watchdog) and their synchronisation: clone only with CLONE_THREAD (no fork);
      // clone3 answers ENOSYS, since its flags sit in memory a filter cannot read, and glibc then
      // falls back to clone; tgkill only to this process (abort, raise).
      {SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD, CLONE_THREAD)},
      {SCMP_SYS(clone3), SCMP_ACT_ERRNO(ENOSYS)},
      {SCMP_SYS(futex)}, {SCMP_SYS(set_robust_list)}, {SCMP_SYS(rseq)}, {SCMP_SYS(sched_yield)},
      {SCMP_SYS(sched_getaffinity)}, {SCMP_SYS(getpid)}, {SCMP_SYS(gettid)}, {SCMP_SYS(exit)},
      {SCMP_SYS(exit_group)}, {SCMP_SYS(restart_syscall)},
      {SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(getpid()))},
      // Signals.
      {SCMP_SYS(rt_sigaction)}, {SCMP_SYS(rt_sigprocmask)}, {SCMP_SYS(rt_sigreturn)}, {SCMP_SYS(sigaltstack)},
      // Time and randomness; prlimit64 only to read a limit, never to set one.
      {SCMP_SYS(clock_gettime)}, {SCMP_SYS(clock_getres)}, {SCMP_SYS(clock_nanosleep)}, {SCMP_SYS(nanosleep)},
      {SCMP_SYS(gettimeofday)}, {SCMP_SYS(time)}, {SCMP_SYS(getrandom)},
      {SCMP_SYS(prlimit64), SCMP_A2(SCMP_CMP_EQ, 0)},
#ifdef __SANITIZE_ADDRESS__
      // AddressSanitizer tests whether memory is readable by writing it into a pipe of its own.
      {SCMP_SYS(pipe2)},
#endif
  };
  if (!writable) return rules;
  const std::vector<Rule> writing = {
      // The measuring worker's encoders make their two-pass statistics files, rename them into
      // place and remove them: open and openat with any flags (these rules take in the read-only
      // ones above), Landlock keeping the writes to the writable folder.
      {SCMP_SYS(open)}, {SCMP_SYS(openat)}, {SCMP_SYS(rename)}, {SCMP_SYS(renameat)}, {SCMP_SYS(renameat2)},
      {SCMP_SYS(unlink)}, {SCMP_SYS(unlinkat)}, {SCMP_SYS(ftruncate)}, {SCMP_SYS(fsync)}, {SCMP_SYS(fdatasync)},
      {SCMP_SYS(dup)},
      // The measuring worker takes the descriptor of the file it makes beside the request
      // (SCM_RIGHTS): the only file outside its folder it can write.
      {SCMP_SYS(recvmsg)},
      // libx265 asks for the NUMA policy (libnuma) and libsvtav1 for the user ids before they
      // start their threads.
      {SCMP_SYS(get_mempolicy)}, {SCMP_SYS(getuid)}, {SCMP_SYS(geteuid)}, {SCMP_SYS(getgid)}, {SCMP_SYS(getegid)},
      // libx265's threads lower their own priority: only the calling thread's (who 0).
      {SCMP_SYS(getpriority), SCMP_A1(SCMP_CMP_EQ, 0)}, {SCMP_SYS(setpriority), SCMP_A1(SCMP_CMP_EQ, 0)},
      // libx265 (through libnuma) pins its threads to processors and sets their memory policy: the
      // calling thread's (pid 0; set_mempolicy has no other). libsvtav1 pins threads by their ids
      // and asks for a real-time scheduler; refused, it goes on.
      {SCMP_SYS(sched_setaffinity), SCMP_A0(SCMP_CMP_EQ, 0)},
      {SCMP_SYS(sched_setaffinity), SCMP_A0(SCMP_CMP_NE, 0), SCMP_ACT_ERRNO(EPERM)},
      {SCMP_SYS(set_mempolicy)},
      {SCMP_SYS(sched_setscheduler), SCMP_ACT_ERRNO(EPERM)},
      // The decoders' threads name themselves (libdav1d's "dav1d-worker"): prctl for that alone.
      {SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)},
  };
  rules.insert(rules.end(), writing.begin(), writing.end());
  return rules;
}

struct FilterDeleter {
  void operator()(scmp_filter_ctx filter) const { seccomp_release(filter); }
};
using Filter = std::unique_ptr<void, FilterDeleter>;

void Check(int result, const char* what) {
  if (result < 0) Fail(std::string("cannot install the system-call filter (") + what + ")", -result);
}

// Without Landlock: every mount of a mount namespace of the process's own turns read-only and
// without devices, all but writable_folder, which becomes a mount of its own (bound onto itself)
// that stays writable. unshare fails, and the process stops, where it may not have one.
void ReadOnlyMountsBut(const std::string& writable_folder) {
  const auto refuse = [](const char* step, int error_number) {
    Fail(std::string("cannot keep the file system read-only without Landlock (") + step + ")", error_number);
  };
  if (unshare(CLONE_NEWNS) != 0) refuse("a mount namespace", errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("mounts of its own", errno);
  const char* folder = writable_folder.c_str();
  if (mount(folder, folder, nullptr, MS_BIND, nullptr) != 0) refuse(folder, errno);
  mount_attr read_only{};
  read_only.attr_set = MOUNT_ATTR_RDONLY | MOUNT_ATTR_NODEV;
  if (mount_setattr(AT_FDCWD, "/", AT_RECURSIVE, &read_only, sizeof read_only) != 0) refuse("read-only mounts", errno);
  mount_attr writable{};
  writable.attr_clr = MOUNT_ATTR_RDONLY;
  if (mount_setattr(AT_FDCWD, folder, 0, &writable, sizeof writable) != 0) refuse(folder, errno);
}

bool IsSingleThreaded() {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/self/task", error);
  if (error) throw SandboxError("cannot count the threads in /proc/self/task: " + error.message());
  return std::distance(begin(tasks), end(tasks)) == 1;
}

}  // namespace

void MakePrivateTemporaryFolder() {
  const auto refuse = [](const char* step, int error_number) {
    Fail(std::string("cannot make a /tmp of its own (") + step + ")", error_number);
  };
  const uid_t uid = getuid();
  const gid_t gid = getgid();
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) refuse("user and mount namespaces", errno);
  // The same ids inside, so that files keep their owners and permissions mean what they did.
  WriteText("/proc/self/setgroups", "deny");
  if (!WriteText("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1\n") ||
      !WriteText("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1\n"))
    refuse("its user ids", errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) refuse("mounts of its own", errno);
  // Two-pass statistics take kilobytes per sampled frame; 64 MiB is far more than any needs.
  if (mount("framefit-measure", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=64m,mode=0700") != 0)
    refuse("a tmpfs", errno);
  if (mkdir("/dev/shm/upper", 0700) != 0 || mkdir("/dev/shm/work", 0700) != 0) refuse("the overlay's folders", errno);
  if (TestRefuses("no-private-tmp")) refuse("an overlay on /tmp", EINVAL);
  if (mount("framefit-measure", "/tmp", "overlay", MS_NOSUID | MS_NODEV | MS_NOEXEC,
            "lowerdir=/tmp,upperdir=/dev/shm/upper,workdir=/dev/shm/work") != 0)
    refuse("an overlay on /tmp", errno);
  // The overlay holds its layers on its own: the system's /dev/shm shows again.
  if (umount2("/dev/shm", MNT_DETACH) != 0) refuse("the system's /dev/shm", errno);
}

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
  const long abi = TestRefuses("no-landlock") ? (errno = ENOSYS, -1)
                                              : syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi < 0) {
    // EPERM: a container's own system-call policy refuses Landlock; the filter still holds, and
    // read-only mounts where a folder must stay writable.
    if (errno == ENOSYS || errno == EOPNOTSUPP || errno == EPERM) {
      if (!writable_folder.empty()) ReadOnlyMountsBut(writable_folder);
      return 0;
    }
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

  for (const Rule& rule : AllowList(writable)) {
    Check(rule.Only ? seccomp_rule_add_array(context, rule.Action, rule.Call, 1, &*rule.Only)
                    : seccomp_rule_add_array(context, rule.Action, rule.Call, 0, nullptr),
          "allow-list");
  }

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
