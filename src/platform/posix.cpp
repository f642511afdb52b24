// POSIX implementation of the platform layer (see platform.h for the
// contract): stat for the lookup, plain descriptors for the files, an
// unnamed O_TMPFILE copy where Linux offers it (a named partial file
// elsewhere), linkat and rename for the atomic placement, renameat2 where
// it can refuse to replace, flock to take turns at placing a pair, and
// futimens for the times, to the nanosecond.
#include "platform/internal.h"
#include "platform/platform.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

/// SIGINT, SIGTERM, SIGHUP: removes the partial files, then dies of the
/// same signal, which stays blocked until this handler returns.
extern "C" void on_fatal_signal(int signal_number)
{
    int error = errno;
    remove_shown_names([](const char* name) { (void)::unlink(name); });
    errno = error;
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

/// The signals whose handler removes the partial files.
constexpr int fatal_signals[] = {SIGINT, SIGTERM, SIGHUP};

/// The signal mask from before a placement_hold, put back after it.
sigset_t mask_before_hold;

/// Installs `handler` for `signal_number` unless the process was started
/// with that signal ignored (a background job, nohup).
void handle_unless_ignored(int signal_number, void (*handler)(int))
{
    struct sigaction before{};
    if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN)
        return;
    struct sigaction action{};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // The others wait until the first has removed the files.
    for (int other : fatal_signals)
        sigaddset(&action.sa_mask, other);
    (void)::sigaction(signal_number, &action, nullptr);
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
    for (int signal_number : fatal_signals)
        handle_unless_ignored(signal_number, on_fatal_signal);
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
    for (;;) {
        ssize_t count = ::read(from.descriptor(), buffer.data(), buffer.size());
        if (count >= 0)
            return count;
        if (errno != EINTR)
            return -1;
    }
}

std::int64_t write_some(file& to, std::span<const std::uint8_t> bytes)
{
    for (;;) {
        ssize_t count = ::write(to.descriptor(), bytes.data(), bytes.size());
        if (count >= 0 || errno != EINTR)
            return count;
    }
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
    return file(descriptor).close();
}

namespace {

/// The lock file of a directory that cannot be opened for its own lock.
constexpr const char* lock_file_name = "brimwell-lock.tmp";

/// Waits for an exclusive lock on `descriptor`; 0 or -1.
int wait_for_lock(int descriptor)
{
    // The interrupting signals are not blocked here: their handlers end the
    // run while it waits.
    int status;
    while ((status = ::flock(descriptor, LOCK_EX)) != 0 && errno == EINTR) {
    }
    return status;
}

/// Where the current directory cannot be opened to be locked itself (no
/// read permission, mode 0333), runs take turns through a lock file in it,
/// which the run holding it removes when done. A run that gets the lock on
/// a file already removed tries again on the one the name now has. The
/// descriptor, or -1.
int hold_lock_file()
{
    for (int tries = 0; tries < 1000; ++tries) {
        int descriptor = ::open(lock_file_name, O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (descriptor < 0)
            return -1;
        struct stat held{};
        struct stat named{};
        if (wait_for_lock(descriptor) == 0 && ::fstat(descriptor, &held) == 0 &&
            ::stat(lock_file_name, &named) == 0 && held.st_dev == named.st_dev && held.st_ino == named.st_ino)
            return descriptor;
        (void)::close(descriptor);
    }
    return -1;
}

} // namespace

placement_hold::placement_hold()
{
    int descriptor = ::open(".", O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (descriptor >= 0) {
        if (wait_for_lock(descriptor) != 0) {
            (void)::close(descriptor);
            descriptor = -1;
        }
    } else {
        descriptor = hold_lock_file();
        lock_is_file_ = descriptor >= 0;
    }
    lock_ = descriptor;
    // Only now, with the turn ours: a signal that comes while the pair is
    // placed waits until it stands or is undone.
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int signal_number : fatal_signals)
        sigaddset(&blocked, signal_number);
    (void)::sigprocmask(SIG_BLOCK, &blocked, &mask_before_hold);
}

placement_hold::~placement_hold()
{
    if (lock_is_file_)
        (void)::unlink(lock_file_name);
    if (lock_ >= 0)
        (void)::close(static_cast<int>(lock_));
    // A signal that came meanwhile is delivered now, and finds the pair
    // placed or undone.
    (void)::sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr);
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
