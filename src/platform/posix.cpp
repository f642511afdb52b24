// POSIX implementation of the platform layer (see platform.h for the
// contract): stat for the lookup, plain descriptors for the files, an
// unnamed O_TMPFILE copy where Linux offers it (a named partial file
// elsewhere), linkat and rename for the placement, renameat2 where it can
// refuse to replace, flock on a lock file to take turns at placing files,
// and futimens for the times, to the nanosecond.
//
// What Linux alone has (O_TMPFILE, renameat2, /proc) is used where the
// build says so (BRIMWELL_LINUX_CALLS, on for Linux); without it, as on
// the BSDs and macOS, every copy is a named partial file, a refusing rename
// is an empty placeholder replaced, and the holder of the turn is not told.
#include "platform/internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#if BRIMWELL_LINUX_CALLS
#include <sys/sysmacros.h>
#endif

namespace platform {

namespace {

/// A call that a signal interrupts this many times in a row fails with
/// EINTR: a storm of signals, or a tracer's doing, must not hang the run.
constexpr int retry_limit = 1000;

/// `call()` again while a signal interrupts it, up to retry_limit times in
/// a row; its last result.
template <class system_call>
auto retrying(system_call call) -> decltype(call())
{
    decltype(call()) result = call();
    for (int tries = 1; tries < retry_limit && result < 0 && errno == EINTR; ++tries)
        result = call();
    return result;
}

/// The signal mask from before the turn, put back once the run lets the
/// signals in, and while the run waits for the turn; whether they are held.
sigset_t mask_before_turn;
bool signals_held = false;

/// The most written in one step while the signals are held off: a pipe or
/// a terminal that says it can take bytes takes this many whole.
constexpr std::size_t held_write_piece = 512;

/// Whether `descriptor` can take bytes: at once (`wait` false, the
/// signals held as they are), or once it can, the signals let in
/// meanwhile, so that one that comes ends the run as it would have (`wait`
/// true). 1 when it can, 0 when not at once, -1 on failure.
int ready_for_writing(int descriptor, bool wait)
{
    const struct timespec now = {0, 0};
    return retrying([&] {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(descriptor, &ready);
        return ::pselect(descriptor + 1, nullptr, &ready, nullptr, wait ? nullptr : &now,
                         wait ? &mask_before_turn : nullptr);
    });
}

/// Writes `text` to a standard stream while the signals are held off,
/// never blocking with them held: a stream that cannot take bytes at once
/// (a pipe nobody reads, a terminal stopped with Ctrl-S) is waited for
/// with the signals let in, so that Ctrl-C ends the run then as anywhere
/// else, and no more is written in one step than it then takes whole.
int write_while_held(int descriptor, std::string_view text)
{
    const bool selectable = descriptor >= 0 && descriptor < FD_SETSIZE;
    while (!text.empty()) {
        if (selectable) {
            int ready = ready_for_writing(descriptor, false);
            if (ready == 0)
                ready = ready_for_writing(descriptor, true);
            if (ready < 0)
                return -1;
        }
        const std::size_t size = std::min(text.size(), held_write_piece);
        const ssize_t written = retrying([&] { return ::write(descriptor, text.data(), size); });
        if (written < 0)
            return -1;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}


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

file_time to_file_time(const struct timespec& time)
{
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int32_t>(time.tv_nsec)};
}

/// The last-access and last-write times of `status`, to the nanosecond;
/// some systems (macOS) name the fields their own way, as the build found.
#if BRIMWELL_STAT_TIMESPEC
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

/// The identity that `status` describes: device and inode.
file_identity identity_of(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino), true};
}

/// The permission bits a copy of `like` gets (before the umask): its own,
/// or 0666 when there is none.
mode_t mode_for_copy_of(const file& like)
{
    struct stat status{};
    return like.is_open() && ::fstat(like.descriptor(), &status) == 0 ? (status.st_mode & 0777) : 0666;
}

#if BRIMWELL_LINUX_CALLS
/// The name under which /proc shows an open file of this process.
std::string link_in_proc(const file& opened)
{
    return "/proc/self/fd/" + std::to_string(opened.descriptor());
}
#endif

} // namespace

std::vector<std::string> command_line(int argc, char** argv)
{
    return std::vector<std::string>(argv, argv + argc);
}

int write_text(std::FILE* stream, std::string_view text)
{
    // Through the buffer while nothing is held off; the buffer was emptied
    // when the signals were held off, and stays so until the run's end.
    if (!signals_held) {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        return 0;
    }
    return write_while_held(::fileno(stream), text);
}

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
    found.open_name = name;
    found.access_time = access_time_of(status);
    found.write_time = write_time_of(status);
    return lookup_result::found;
}

int close_descriptor(int descriptor)
{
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
    length = S_ISREG(status.st_mode) ? static_cast<std::int64_t>(status.st_size) : -1;
    return 0;
}

std::int64_t copy_in_kernel(file& from, file& to, std::int64_t length)
{
#if BRIMWELL_LINUX_CALLS
    std::int64_t copied = 0;
    while (copied < length) {
        // A gibibyte a call at most, which every kernel takes.
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(length - copied, 1 << 30));
        const ssize_t count = retrying(
            [&] { return ::copy_file_range(from.descriptor(), nullptr, to.descriptor(), nullptr, wanted, 0); });
        if (count < 0) {
            // A kernel without the call, files on two file systems it will
            // not copy between, a file system that cannot: the caller's own
            // loop, from where nothing has moved.
            if (copied == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP))
                errno = EOPNOTSUPP;
            return -1;
        }
        if (count == 0)
            break;
        copied += count;
    }
    return copied;
#else
    (void)from;
    (void)to;
    (void)length;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

int seek_to(file& opened, std::int64_t offset)
{
    return ::lseek(opened.descriptor(), static_cast<off_t>(offset), SEEK_SET) < 0 ? -1 : 0;
}

std::int64_t read_some(file& from, std::span<std::uint8_t> buffer)
{
    return retrying([&] { return ::read(from.descriptor(), buffer.data(), buffer.size()); });
}

std::int64_t write_some(file& to, std::span<const std::uint8_t> bytes)
{
    return retrying([&] { return ::write(to.descriptor(), bytes.data(), bytes.size()); });
}

bool fits_in_file_name(std::string_view text, bool)
{
    return text.find('/') == std::string_view::npos;
}

name_state examine_output_name(const std::string& name, file_identity& identity, bool& directory)
{
    // A name too long for the file system fails here, ENAMETOOLONG.
    struct stat existing{};
    if (::stat(name.c_str(), &existing) != 0)
        return errno == ENAMETOOLONG ? name_state::refused : name_state::absent;
    identity = identity_of(existing);
    directory = S_ISDIR(existing.st_mode);
    return name_state::present;
}

int keep_open(const file& opened, file& kept)
{
    const int second = ::fcntl(opened.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (second < 0)
        return -1;
    kept = file(second);
    return 0;
}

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

int visit_current_directory(void (*visit)(std::string_view name, void* context), void* context)
{
    DIR* directory = ::opendir(".");
    if (directory == nullptr)
        return -1;
    errno = 0;
    while (const struct dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            visit(name, context);
        errno = 0;
    }
    const int error = errno;
    (void)::closedir(directory);
    errno = error;
    return error == 0 ? 0 : -1;
}

std::string current_directory()
{
    std::string name(4096, '\0');
    if (::getcwd(name.data(), name.size()) == nullptr)
        return ".";
    name.resize(std::char_traits<char>::length(name.c_str()));
    return name;
}

long current_process()
{
    return static_cast<long>(::getpid());
}

int create_unnamed(file& created, const file& like)
{
#if BRIMWELL_LINUX_CALLS && defined(O_TMPFILE)
    // Named later through its link in /proc; where that link cannot be
    // seen, or the file system lacks O_TMPFILE, a named partial file serves.
    int descriptor = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode_for_copy_of(like));
    if (descriptor >= 0) {
        file unnamed(descriptor);
        struct stat through_link{};
        if (::stat(link_in_proc(unnamed).c_str(), &through_link) == 0 && S_ISREG(through_link.st_mode)) {
            created = std::move(unnamed);
            return 0;
        }
    }
#else
    (void)created;
    (void)like;
#endif
    errno = EOPNOTSUPP;
    return -1;
}

int create_new(const std::string& name, const file& like, file& created)
{
    int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_for_copy_of(like));
    if (descriptor < 0)
        return -1;
    created = file(descriptor);
    return 0;
}

int link_to_name(const file& content, const std::string& name)
{
#if BRIMWELL_LINUX_CALLS
    return ::linkat(AT_FDCWD, link_in_proc(content).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : -1;
#else
    (void)content;
    (void)name;
    errno = EINVAL;
    return -1;
#endif
}

int link_unnamed(file& content, const std::string& name)
{
    // Closing any descriptor of a file flushes it as closing the last would
    // (NFS writes back then, and reports what failed).
    int second = ::dup(content.descriptor());
    if (second < 0 || file(second).close() != 0)
        return -1;
    return link_to_name(content, name);
}

int rename_replacing(const std::string& from, const std::string& to)
{
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : -1;
}

int rename_if_absent(const std::string& from, const std::string& to)
{
#if BRIMWELL_LINUX_CALLS && defined(RENAME_NOREPLACE)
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

empty_file make_empty_file(const std::string& name)
{
    int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return empty_file::not_made;
    return file(descriptor).close() == 0 ? empty_file::made : empty_file::made_not_closed;
}

namespace {

/// The lock file that every run in a directory takes its turn on.
constexpr const char* lock_file_name = "brimwell-lock.tmp";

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

/// Lets the signals through (while the run sleeps or blocks waiting), or
/// holds them off again; errno is kept.
void let_signals_through(bool through)
{
    int error = errno;
    sigset_t held = signals_held_off();
    (void)::sigprocmask(through ? SIG_SETMASK : SIG_BLOCK, through ? &mask_before_turn : &held, nullptr);
    errno = error;
}

/// The reason a step of the turn failed: the lock file, and what.
int turn_failed(std::string& reason, const std::string& what)
{
    reason = std::string(lock_file_name) + ": " + what;
    return -1;
}

} // namespace

bool hold_off_signals()
{
    // Held off from before the lock file is made, and once, however often
    // the run takes the turn: the mask to put back is the one from before.
    if (signals_held)
        return true;
    // What the streams' buffers hold goes out while a signal can still end
    // the run; from here on a message is written as write_text says.
    (void)std::fflush(stdout);
    (void)std::fflush(stderr);
    sigset_t held = signals_held_off();
    signals_held = ::sigprocmask(SIG_BLOCK, &held, &mask_before_turn) == 0;
    return signals_held;
}

void let_signals_in()
{
    if (std::exchange(signals_held, false))
        (void)::sigprocmask(SIG_SETMASK, &mask_before_turn, nullptr);
}

bool signal_waiting()
{
    sigset_t pending;
    if (!signals_held || ::sigpending(&pending) != 0)
        return false;
    // A signal ignored from the start waits too while it is held, and is
    // dropped once it is let in.
    for (int signal_number : fatal_signals) {
        struct sigaction action{};
        if (sigismember(&pending, signal_number) == 1 && ::sigaction(signal_number, nullptr, &action) == 0 &&
            action.sa_handler != SIG_IGN)
            return true;
    }
    return false;
}

int open_turn(turn_handle& handle, std::string& reason)
{
    // Opened without following a link and without blocking (a FIFO there
    // cannot hang the run), and taken only when it is a regular file.
    // Open for writing where it can be: NFS grants an exclusive lock only
    // on a file open for writing. One that this user may only read (made
    // by another with a narrower mode) still serves a local lock.
    constexpr int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    constexpr int reading_flags = (flags & ~O_RDWR) | O_RDONLY;
    for (int tries = 0; tries < retry_limit; ++tries) {
        bool made = true;
        // Made with the mask cleared for this one call, so that it is open
        // to all from its first instant: a run killed at any moment leaves
        // none that shuts another user out.
        const mode_t mask = ::umask(0);
        int descriptor = ::open(lock_file_name, flags | O_CREAT | O_EXCL, 0666);
        const int error = errno;
        (void)::umask(mask);
        errno = error;
        if (descriptor < 0 && errno == EEXIST) {
            made = false;
            descriptor = ::open(lock_file_name, flags);
            // (A directory there, which cannot be opened for writing, is
            // refused below as what it is.)
            if (descriptor < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == EISDIR))
                descriptor = ::open(lock_file_name, reading_flags);
            // Removed by its holder in between: made anew.
            if (descriptor < 0 && errno == ENOENT)
                continue;
        }
        if (descriptor < 0)
            return turn_failed(reason, std::strerror(errno));
        file lock(descriptor);
        struct stat status{};
        if (::fstat(descriptor, &status) != 0)
            return turn_failed(reason, std::strerror(errno));
        if (!S_ISREG(status.st_mode))
            return turn_failed(reason, "not a regular file, so it cannot serve as the lock");
        // A default ACL of the directory narrows it whatever the mask.
        if (made && (status.st_mode & 0777) != 0666)
            (void)::fchmod(descriptor, 0666);
        handle = lock.release();
        return 0;
    }
    return turn_failed(reason, "removed again and again while this run opened it");
}

turn_wait wait_for_turn(turn_handle handle, int wait_ms, std::string& reason)
{
    const int descriptor = static_cast<int>(handle);
    if (wait_ms < 0) {
        // Signals come through while it blocks: Ctrl-C ends a waiting run.
        let_signals_through(true);
        int status = retrying([&] { return ::flock(descriptor, LOCK_EX); });
        let_signals_through(false);
        if (status == 0)
            return turn_wait::taken;
        (void)turn_failed(reason, std::strerror(errno));
        return turn_wait::failed;
    }
    for (int waited = 0;; waited += 10) {
        if (retrying([&] { return ::flock(descriptor, LOCK_EX | LOCK_NB); }) == 0)
            return turn_wait::taken;
        if (errno != EWOULDBLOCK) {
            (void)turn_failed(reason, std::strerror(errno));
            return turn_wait::failed;
        }
        if (waited >= wait_ms)
            return turn_wait::held_elsewhere;
        const struct timespec pause = {0, 10'000'000};
        let_signals_through(true);
        (void)::nanosleep(&pause, nullptr);
        let_signals_through(false);
    }
}

bool turn_is_current(turn_handle handle)
{
    // A run that got the lock on a file its holder has removed since (or
    // that another has replaced) holds nothing: it tries again.
    // Asked of the name as it is, with nothing allocated: the turn is given
    // back on every path, a run out of memory's too.
    struct stat locked{};
    struct stat named{};
    return ::fstat(static_cast<int>(handle), &locked) == 0 && ::lstat(lock_file_name, &named) == 0 &&
           identity_of(named) == identity_of(locked);
}

std::string turn_holder(turn_handle handle)
{
#if BRIMWELL_LINUX_CALLS
    // As Linux shows flock locks in /proc/locks:
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters have "->".
    struct stat locked{};
    std::FILE* locks = std::fopen("/proc/locks", "re");
    if (locks == nullptr)
        return "";
    if (::fstat(static_cast<int>(handle), &locked) != 0) {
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
#else
    (void)handle;
    return "";
#endif
}

void close_turn(turn_handle& handle, bool held)
{
    if (handle < 0)
        return;
    // Removed while it is still locked, so that only its holder ever
    // removes it; a waiting run then finds the name gone and tries again.
    // A lock file removed or replaced meanwhile (a clean-up of *.tmp,
    // another user) may be another run's now, and is left to it.
    if (held && turn_is_current(handle))
        (void)::unlink(lock_file_name);
    (void)::close(static_cast<int>(std::exchange(handle, -1)));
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
