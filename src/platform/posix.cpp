// POSIX implementation of the platform layer (see platform.h for the
// contract): stat for the lookup, plain descriptors for the files, an
// unnamed O_TMPFILE copy where Linux offers it (a named partial file
// elsewhere), linkat and rename for the atomic placement, renameat2 where
// it can refuse to replace, flock on a lock file to take turns at placing
// files, and futimens for the times, to the nanosecond.
#include "platform/internal.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstring>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

/// A call that a signal interrupts this many times in a row fails with
/// EINTR: a storm of signals, or a tracer's doing, must not hang the run.
constexpr int retry_limit = 1000;

/// A signal whose default is to end the process: removes the partial
/// files, then dies of the same signal, which stays blocked until this
/// handler returns.
extern "C" void on_fatal_signal(int signal_number)
{
    int error = errno;
    remove_shown_names([](const char* name) { (void)::unlink(name); });
    errno = error;
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

/// The signals that end a process unless it handles them, and that come
/// from outside it (a key, kill, a timer); a fault of the run's own ends
/// it as it is.
constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGUSR1,
                                 SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU};

/// Installs `handler` for `signal_number` unless the process was started
/// with that signal ignored (a background job, nohup). While it runs, every
/// other signal waits, so that the first removes the files alone. Called
/// with the signal blocked: an ignored one that comes while the handler
/// stands in is dropped when the ignoring is put back.
void handle_unless_ignored(int signal_number, void (*handler)(int))
{
    struct sigaction action{};
    action.sa_handler = handler;
    sigfillset(&action.sa_mask);
    // Set and asked in one call: one system call a signal at start-up.
    struct sigaction before{};
    if (::sigaction(signal_number, &action, &before) == 0 && before.sa_handler == SIG_IGN)
        (void)::sigaction(signal_number, &before, nullptr);
}

/// The last path component of `name`, ignoring trailing slashes; the
/// root directory stays "/".
std::string last_component(const std::string& name)
{
    std::size_t end = name.find_last_not_of('/');
    if (end == std::string::npos)
        return name.empty() ? name : std::string("/");
    return std::string(file_name_part(std::string_view(name).substr(0, end + 1)));
}

/// The name under which /proc shows an open file of this process.
std::string link_in_proc(const file& opened)
{
    return "/proc/self/fd/" + std::to_string(opened.descriptor());
}

/// Gives an open file the name `name`, which must be free, through its
/// link in /proc; 0 or -1.
int link_through_proc(const file& opened, const std::string& name)
{
    return ::linkat(AT_FDCWD, link_in_proc(opened).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : -1;
}

file_time to_file_time(const struct timespec& time)
{
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

/// The last-access and last-write times of `status`, to the nanosecond;
/// macOS names the fields its own way.
#if defined(__APPLE__)
file_time access_time_of(const struct stat& status) { return to_file_time(status.st_atimespec); }
file_time write_time_of(const struct stat& status) { return to_file_time(status.st_mtimespec); }
#else
file_time access_time_of(const struct stat& status) { return to_file_time(status.st_atim); }
file_time write_time_of(const struct stat& status) { return to_file_time(status.st_mtim); }
#endif

struct timespec to_timespec(file_time time)
{
    struct timespec converted{};
    converted.tv_sec = static_cast<time_t>(time.seconds);
    converted.tv_nsec = static_cast<long>(time.nanoseconds);
    return converted;
}

} // namespace

bool guard_standard_streams()
{
    bool output_missing = false;
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            (void)::open("/dev/null", O_RDWR);
            output_missing |= descriptor == STDOUT_FILENO;
        }
    return output_missing;
}

void guard_against_signals()
{
    (void)std::signal(SIGXFSZ, SIG_IGN);
    (void)std::signal(SIGPIPE, SIG_IGN);
    sigset_t installing;
    sigset_t before;
    sigemptyset(&installing);
    for (int signal_number : fatal_signals)
        sigaddset(&installing, signal_number);
    (void)::sigprocmask(SIG_BLOCK, &installing, &before);
    for (int signal_number : fatal_signals)
        handle_unless_ignored(signal_number, on_fatal_signal);
    (void)::sigprocmask(SIG_SETMASK, &before, nullptr);
}

std::string_view file_name_part(std::string_view path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

lookup_result look_up(const std::string& name, found_file& found)
{
    struct stat status{};
    if (name.empty())
        return lookup_result::absent;
    if (::stat(name.c_str(), &status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? lookup_result::absent : lookup_result::unreachable;
    found.stored_name = last_component(name);
    found.access_time = access_time_of(status);
    found.write_time = write_time_of(status);
    return lookup_result::found;
}

int file::close()
{
    if (descriptor_ < 0)
        return 0;
    int descriptor = descriptor_;
    descriptor_ = -1;
    // After EINTR the descriptor is gone on Linux and the BSDs; retrying
    // could close a descriptor opened meanwhile by someone else.
    return ::close(descriptor) == 0 || errno == EINTR ? 0 : -1;
}

int open_for_reading(const std::string& name, file& opened)
{
    // Non-blocking so that a FIFO named as input cannot hang the open; it
    // has no length and is refused as too small later.
    int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return -1;
    file candidate(descriptor);
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return -1;
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    opened = std::move(candidate);
    return 0;
}

int file_length(const file& opened, std::int64_t& length)
{
    struct stat status{};
    if (::fstat(opened.descriptor(), &status) != 0)
        return -1;
    length = static_cast<std::int64_t>(status.st_size);
    return 0;
}

int seek_to(file& opened, std::int64_t offset)
{
    return ::lseek(opened.descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

std::int64_t read_some(file& from, std::span<std::uint8_t> buffer)
{
    for (int tries = 0; tries < retry_limit; ++tries) {
        ssize_t count = ::read(from.descriptor(), buffer.data(), buffer.size());
        if (count >= 0 || errno != EINTR)
            return count;
    }
    return -1;
}

std::int64_t write_some(file& to, std::span<const std::uint8_t> bytes)
{
    for (int tries = 0; tries < retry_limit; ++tries) {
        ssize_t count = ::write(to.descriptor(), bytes.data(), bytes.size());
        if (count >= 0 || errno != EINTR)
            return count;
    }
    return -1;
}

bool fits_in_file_name(std::string_view text, bool)
{
    return text.find('/') == std::string_view::npos;
}

output_check check_output_name(const std::string& name, const file& input)
{
    // A name too long for the file system fails here, ENAMETOOLONG.
    struct stat existing{};
    if (::stat(name.c_str(), &existing) != 0)
        return errno == ENAMETOOLONG ? output_check::refused : output_check::may_write;
    if (S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return output_check::refused;
    }
    struct stat source{};
    if (::fstat(input.descriptor(), &source) != 0)
        return output_check::refused;
    return existing.st_dev == source.st_dev && existing.st_ino == source.st_ino ? output_check::is_the_input
                                                                                : output_check::may_write;
}

long current_process()
{
    return static_cast<long>(::getpid());
}

int create_partial(partial_output& created, const file& like)
{
    struct stat input_status{};
    mode_t mode = ::fstat(like.descriptor(), &input_status) == 0 ? (input_status.st_mode & 0777) : 0666;
#if defined(O_TMPFILE)
    // An unnamed file is named later through its link in /proc. Where that
    // link cannot be seen, or the file system lacks O_TMPFILE, the named
    // partial file serves.
    int unnamed_descriptor = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (unnamed_descriptor >= 0) {
        file unnamed(unnamed_descriptor);
        struct stat through_link{};
        if (::stat(link_in_proc(unnamed).c_str(), &through_link) == 0 && S_ISREG(through_link.st_mode)) {
            created.file_ = std::move(unnamed);
            return 0;
        }
    }
#endif
    auto open_new = [&created, mode](const std::string& name) {
        int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor < 0)
            return -1;
        created.file_ = file(descriptor);
        return 0;
    };
    return claim_partial_name(open_new, created.temporary_);
}

int name_partial(partial_output& partial)
{
    if (!partial.temporary_.name.empty())
        return 0;
    auto link_new = [&partial](const std::string& partial_name) { return link_through_proc(partial.file_, partial_name); };
    return claim_partial_name(link_new, partial.temporary_);
}

int rename_replacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int link_unnamed(file& content, const std::string& name)
{
    // Closing any descriptor of a file flushes it as closing the last would
    // (NFS writes back then, and reports what failed).
    int second = ::dup(content.descriptor());
    if (second < 0 || file(second).close() != 0)
        return -1;
    return link_through_proc(content, name);
}

int rename_if_absent(const std::string& from, const std::string& to)
{
#if defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    // A kernel without renameat2 says ENOSYS; a file system without the
    // flag (FUSE, some network ones) says EINVAL.
    if (errno == ENOSYS || errno == ENOTSUP)
        errno = EINVAL;
#else
    (void)from;
    (void)to;
    errno = EINVAL;
#endif
    return -1;
}

int make_empty_file(const std::string& name)
{
    int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return -1;
    if (file(descriptor).close() == 0)
        return 0;
    remove_partial_file(name);
    return -1;
}

namespace {

/// The identity that `status` describes: device and inode.
file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

} // namespace

int identify(const file& opened, file_identity& identity)
{
    struct stat status{};
    if (::fstat(opened.descriptor(), &status) != 0)
        return -1;
    identity = identity_of(status);
    return 0;
}

int identify_name(const std::string& name, file_identity& identity)
{
    struct stat status{};
    if (::lstat(name.c_str(), &status) != 0)
        return -1;
    identity = identity_of(status);
    return 0;
}

std::string current_directory()
{
    std::string name(4096, '\0');
    if (::getcwd(name.data(), name.size()) == nullptr)
        return ".";
    name.resize(std::char_traits<char>::length(name.c_str()));
    return name;
}

namespace {

/// The lock file that every run in a directory takes its turn on.
constexpr const char* lock_file_name = "brimwell-lock.tmp";

/// How long a run waits for the turn before it says so.
constexpr int quiet_wait_ms = 1000;

/// What holds the flock lock on the file open as `descriptor`, as Linux
/// shows it in /proc/locks: "process PID (its command)", or "" where that
/// cannot be told.
std::string lock_holder(int descriptor)
{
    struct stat locked{};
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr || ::fstat(descriptor, &locked) != 0) {
        if (locks != nullptr)
            (void)std::fclose(locks);
        return "";
    }
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(locked.st_dev), minor(locked.st_dev),
                  static_cast<unsigned long long>(locked.st_ino));
    char line[256];
    long pid = 0;
    while (pid == 0 && std::fgets(line, sizeof line, locks) != nullptr) {
        char kind[16] = {};
        char where[64] = {};
        long holder = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters have "->".
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %63s", kind, &holder, where) == 3 &&
            std::string_view(kind) == "FLOCK" && std::string_view(where) == wanted)
            pid = holder;
    }
    (void)std::fclose(locks);
    if (pid <= 0)
        return "";
    std::string holder = "process " + std::to_string(pid);
    std::FILE* command = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "re");
    if (command != nullptr) {
        char name[64] = {};
        if (std::fgets(name, sizeof name, command) != nullptr) {
            std::string_view shown(name);
            if (!shown.empty() && shown.back() == '\n')
                shown.remove_suffix(1);
            holder += " (" + std::string(shown) + ")";
        }
        (void)std::fclose(command);
    }
    return holder;
}

/// flock with `operation`, tried again when a signal interrupts it (up to
/// retry_limit times in a row); 0 or -1.
int lock_retrying(int descriptor, int operation)
{
    for (int tries = 0; tries < retry_limit; ++tries) {
        if (::flock(descriptor, operation) == 0)
            return 0;
        if (errno != EINTR)
            return -1;
    }
    return -1;
}

/// The signals held off while a run holds its turn: every one that can be
/// held off, but those a fault of the run itself raises, which must still
/// end it at once.
sigset_t signals_held_off()
{
    sigset_t held;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
        sigdelset(&held, fault);
    return held;
}

/// The signal mask from before the turn, put back after it, and while the
/// run waits for the turn.
sigset_t mask_before_turn;

/// Lets signals through again (while the run sleeps or blocks waiting), or
/// holds them off again; errno is kept.
void let_signals_through(bool through)
{
    int error = errno;
    sigset_t held = signals_held_off();
    (void)::sigprocmask(through ? SIG_SETMASK : SIG_BLOCK, through ? &mask_before_turn : &held, nullptr);
    errno = error;
}

/// Waits for an exclusive lock on `descriptor`, entered and left with the
/// signals held off: quietly for about a second, then, once `on_wait` has
/// been told what holds it, for as long as it takes. While it sleeps or
/// blocks, the signals come through, so that Ctrl-C ends a waiting run.
/// 0 or -1.
int wait_for_lock(int descriptor, const std::function<void(const std::string&)>& on_wait)
{
    for (int waited = 0; waited <= quiet_wait_ms; waited += 10) {
        if (lock_retrying(descriptor, LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno != EWOULDBLOCK)
            return -1;
        if (waited == quiet_wait_ms)
            break;
        const struct timespec pause = {0, 10'000'000};
        let_signals_through(true);
        (void)::nanosleep(&pause, nullptr);
        let_signals_through(false);
    }
    on_wait(lock_holder(descriptor));
    let_signals_through(true);
    int status = lock_retrying(descriptor, LOCK_EX);
    let_signals_through(false);
    return status;
}

/// Takes the lock file, with the signals held off: opened without
/// following a link and without blocking (a FIFO there cannot hang the
/// run), and taken only when it is a regular file; made by this run, it may
/// be opened by everyone, whatever the umask, before any signal can end the
/// run. A run that gets the lock on a file already removed tries again on
/// the one the name has now. A lock file that cannot be locked is left
/// where it is: another run may hold it. The descriptor, or -1 with
/// `reason` said.
int hold_lock_file(const std::function<void(const std::string&)>& on_wait, std::string& reason)
{
    auto fail = [&reason](const std::string& what) {
        reason = std::string(lock_file_name) + ": " + what;
        return -1;
    };
    constexpr int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    for (int tries = 0; tries < 1000; ++tries) {
        bool made = true;
        int descriptor = ::open(lock_file_name, flags | O_CREAT | O_EXCL, 0666);
        if (descriptor < 0 && errno == EEXIST) {
            made = false;
            descriptor = ::open(lock_file_name, flags);
            // Removed by its holder in between: made anew.
            if (descriptor < 0 && errno == ENOENT)
                continue;
        }
        if (descriptor < 0)
            return fail(std::strerror(errno));
        file lock(descriptor);
        struct stat held{};
        if (::fstat(descriptor, &held) != 0)
            return fail(std::strerror(errno));
        if (!S_ISREG(held.st_mode))
            return fail("not a regular file, so it cannot serve as the lock");
        if (made)
            (void)::fchmod(descriptor, 0666);
        if (wait_for_lock(descriptor, on_wait) != 0)
            return fail(std::strerror(errno));
        file_identity named;
        if (identify_name(lock_file_name, named) == 0 && named == identity_of(held))
            return lock.release();
    }
    return fail("replaced again and again while this run waited for it");
}

} // namespace

int take_turn(placement_turn& turn, const std::function<void(const std::string&)>& on_wait)
{
    // Held off from here to the turn's end: the lock file is never seen
    // with a narrower mode, and a placement never half done.
    sigset_t held = signals_held_off();
    turn.handlers_waiting_ = ::sigprocmask(SIG_BLOCK, &held, &mask_before_turn) == 0;
    // Every run takes the lock file, whoever it is and whatever the
    // directory's access rules, so that all runs meet on one lock.
    turn.file_lock_ = hold_lock_file(on_wait, turn.reason_);
    turn.held_ = turn.reason_.empty();
    return turn.held_ ? 0 : -1;
}

placement_turn::~placement_turn()
{
    if (file_lock_ >= 0) {
        // Removed while it is still locked, so that only its holder ever
        // removes it; a waiting run then finds the name gone and tries again.
        (void)::unlink(lock_file_name);
        (void)::close(static_cast<int>(file_lock_));
    }
    // A signal that came meanwhile is delivered now, and finds the files
    // placed or undone.
    if (handlers_waiting_)
        (void)::sigprocmask(SIG_SETMASK, &mask_before_turn, nullptr);
}

int set_times(file& output, file_time access_time, file_time write_time)
{
    const struct timespec times[2] = {to_timespec(access_time), to_timespec(write_time)};
    return ::futimens(output.descriptor(), times) == 0 ? 0 : -1;
}

int remove_file(const std::string& name)
{
    return ::unlink(name.c_str()) == 0 ? 0 : -1;
}

} // namespace platform
