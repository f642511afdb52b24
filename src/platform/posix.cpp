// POSIX implementation of the platform layer (see platform.h for the
// contract): stat for the lookup, plain descriptors for the files, an
// unnamed O_TMPFILE copy where Linux offers it (a named partial file
// elsewhere), rename for the atomic replacement and futimens for the times.
#include "platform/platform.h"
#include "platform/partial_names.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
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
    remove_shown_names([](const char* name) { (void)::unlink(name); });
    (void)std::signal(signal_number, SIG_DFL);
    (void)std::raise(signal_number);
}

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
    // The other two wait until the first has removed the file.
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    sigaddset(&action.sa_mask, SIGHUP);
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

} // namespace

void guard_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
            (void)::open("/dev/null", O_RDWR);
}

void guard_against_signals()
{
    (void)std::signal(SIGXFSZ, SIG_IGN);
    (void)std::signal(SIGPIPE, SIG_IGN);
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP})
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
    found.access_time = static_cast<std::int64_t>(status.st_atime);
    found.write_time = static_cast<std::int64_t>(status.st_mtime);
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

int write_all(file& to, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        ssize_t count = ::write(to.descriptor(), bytes.data(), bytes.size());
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

std::string_view forbidden_name_characters()
{
    return "/";
}

output_check check_output_name(const std::string& name, const file& input)
{
    long name_max = ::pathconf(".", _PC_NAME_MAX);
    if (name_max > 0 && name.size() > static_cast<std::size_t>(name_max)) {
        errno = ENAMETOOLONG;
        return output_check::refused;
    }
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

partial_output::~partial_output()
{
    (void)file_.close();
    drop_partial_name(temporary_name_);
}

int create_partial(partial_output& created)
{
#if defined(O_TMPFILE)
    // An unnamed file is named later through its link in /proc. Where that
    // link cannot be seen, or the file system lacks O_TMPFILE, the named
    // partial file serves.
    int unnamed_descriptor = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (unnamed_descriptor >= 0) {
        file unnamed(unnamed_descriptor);
        struct stat through_link{};
        if (::stat(link_in_proc(unnamed).c_str(), &through_link) == 0 && S_ISREG(through_link.st_mode)) {
            created.file_ = std::move(unnamed);
            return 0;
        }
    }
#endif
    auto open_new = [&created](const std::string& name) {
        int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0)
            return -1;
        created.file_ = file(descriptor);
        return 0;
    };
    return claim_partial_name(::getpid(), open_new, created.temporary_name_);
}

int place_partial(partial_output& partial, const std::string& name)
{
    if (partial.temporary_name_.empty()) {
        // Unnamed: link it under a partial name first, because a link
        // cannot replace an existing file and rename can.
        std::string self = link_in_proc(partial.file_);
        auto link_new = [&self](const std::string& partial_name) {
            return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, partial_name.c_str(), AT_SYMLINK_FOLLOW);
        };
        if (claim_partial_name(::getpid(), link_new, partial.temporary_name_) != 0)
            return -1;
    }
    // A failed close can be the first report of a failed write.
    if (partial.file_.close() != 0 || ::rename(partial.temporary_name_.c_str(), name.c_str()) != 0)
        return give_up_partial_name(partial.temporary_name_);
    show_to_signals(nullptr, partial.temporary_name_.c_str());
    partial.temporary_name_.clear();
    return 0;
}

int set_times(file& output, std::int64_t access_time, std::int64_t write_time)
{
    struct timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(access_time);
    times[1].tv_sec = static_cast<time_t>(write_time);
    return ::futimens(output.descriptor(), times) == 0 ? 0 : -1;
}

int remove_file(const std::string& name)
{
    return ::unlink(name.c_str()) == 0 ? 0 : -1;
}

} // namespace platform
