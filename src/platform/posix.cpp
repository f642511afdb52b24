// POSIX implementation of the platform layer (see platform.h for the
// contract): stat for the lookup, plain descriptors for the files, rename for
// the atomic replacement and utimensat for the times. On Linux the binary
// copy can stay inside the kernel through copy_file_range.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace platform {

namespace {

/// A time as the lookup reports it: the file system's zero becomes -1.
std::int64_t reported_time(const struct timespec& time)
{
    return time.tv_sec == 0 ? -1 : static_cast<std::int64_t>(time.tv_sec);
}

/// The last path component of `name`, ignoring trailing slashes; the
/// root directory stays "/".
std::string last_component(const std::string& name)
{
    std::size_t end = name.find_last_not_of('/');
    if (end == std::string::npos)
        return name.empty() ? name : std::string("/");
    std::size_t start = name.find_last_of('/', end);
    start = start == std::string::npos ? 0 : start + 1;
    return name.substr(start, end - start + 1);
}

} // namespace

bool look_up(const std::string& name, found_file& found)
{
    struct stat status{};
    if (name.empty() || ::stat(name.c_str(), &status) != 0)
        return false;
    found.stored_name = last_component(name);
    found.access_time = reported_time(status.st_atim);
    found.write_time = reported_time(status.st_mtim);
    return true;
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

std::int64_t file_length(const file& opened)
{
    struct stat status{};
    if (::fstat(opened.descriptor(), &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size);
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

std::int64_t copy_in_kernel(file& from, file& to, std::int64_t count)
{
#if defined(__linux__)
    for (;;) {
        ssize_t copied = ::copy_file_range(from.descriptor(), nullptr, to.descriptor(), nullptr,
                                           static_cast<std::size_t>(count), 0);
        if (copied >= 0)
            return copied;
        switch (errno) {
        case EINTR:
            continue;
        case ENOSYS:
        case EXDEV:
        case EINVAL:
        case EOPNOTSUPP:
        case EPERM:
            return -2;
        default:
            return -1;
        }
    }
#else
    (void)from;
    (void)to;
    (void)count;
    return -2;
#endif
}

std::string_view forbidden_name_characters()
{
    return "/";
}

int check_output_name(const std::string& name, const file& input)
{
    long name_max = ::pathconf(".", _PC_NAME_MAX);
    if (name_max > 0 && name.size() > static_cast<std::size_t>(name_max)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    struct stat existing{};
    if (::stat(name.c_str(), &existing) != 0)
        return errno == ENAMETOOLONG ? -1 : 0;
    if (S_ISDIR(existing.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    struct stat source{};
    if (::fstat(input.descriptor(), &source) != 0)
        return -1;
    return existing.st_dev == source.st_dev && existing.st_ino == source.st_ino ? 1 : 0;
}

int create_temporary(file& created, std::string& temporary_name)
{
    static unsigned attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = "brimwell-partial-" + std::to_string(::getpid()) + "-" +
                           std::to_string(attempt++) + ".tmp";
        int descriptor = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            created = file(descriptor);
            temporary_name = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

int replace_file(const std::string& temporary_name, const std::string& name)
{
    return ::rename(temporary_name.c_str(), name.c_str()) == 0 ? 0 : -1;
}

int remove_file(const std::string& name)
{
    return ::unlink(name.c_str()) == 0 ? 0 : -1;
}

int set_times(const std::string& name, std::int64_t access_time, std::int64_t write_time)
{
    if (access_time < 0 || write_time < 0) {
        errno = EINVAL;
        return -1;
    }
    struct timespec times[2]{};
    times[0].tv_sec = static_cast<time_t>(access_time);
    times[1].tv_sec = static_cast<time_t>(write_time);
    return ::utimensat(AT_FDCWD, name.c_str(), times, 0) == 0 ? 0 : -1;
}

} // namespace platform
