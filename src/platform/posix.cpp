// POSIX implementation of the platform layer (see platform.h for the
// contract): stat for the lookup, plain descriptors for the files, rename for
// the atomic replacement and utimensat for the times. The binary copy writes
// from a mapping of the input, so the bytes never pass through a buffer.
#include "platform/platform.h"
#include "platform/partial_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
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

void guard_standard_streams()
{
    for (int descriptor = 0; descriptor <= 2; ++descriptor)
        if (::fcntl(descriptor, F_GETFD) == -1 && errno == EBADF)
            (void)::open("/dev/null", O_RDWR);
}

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

namespace {

/// 1 when the open file now ends before `end`, 0 when it does not, -1 when
/// it cannot be told. A file cut short inside a view's last page reads as
/// zeros there without a fault, so this is the only way to notice it.
int ends_before(int descriptor, std::int64_t end)
{
    struct stat status{};
    if (::fstat(descriptor, &status) != 0)
        return -1;
    return static_cast<std::int64_t>(status.st_size) < end ? 1 : 0;
}

} // namespace

std::int64_t copy_in_kernel(file& from, file& to, std::int64_t count)
{
    // The input is mapped a window at a time and written from the mapping,
    // so the kernel copies straight from its cache of the input into that
    // of the output. That is as fast as copy_file_range when the two files
    // are at the same offset and much faster when a stripped header puts
    // them four bytes apart. Only the kernel reads the mapping: an input
    // cut short meanwhile makes write fail with EFAULT, never a signal.
    constexpr std::int64_t window = std::int64_t{1} << 20;
    input_view view;
    int mapped = map_input(from, std::min(count, window), view);
    if (mapped != 0)
        return mapped;
    std::span<const std::uint8_t> bytes = view.bytes();
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(to.descriptor(), bytes.data() + done, bytes.size() - done);
        if (written > 0)
            done += static_cast<std::size_t>(written);
        else if (written < 0 && errno == EINTR)
            continue;
        else if (written < 0 && errno == EFAULT)
            return 0; // the mapping reached past the end of an input that shrank
        else
            return -1;
    }
    // Shortened within the view's last page: those bytes were not the input's.
    int shortened = ends_before(from.descriptor(), view.offset_ + static_cast<std::int64_t>(done));
    if (shortened < 0)
        return -1;
    return shortened == 1 ? 0 : static_cast<std::int64_t>(done);
}

input_view::~input_view()
{
    if (mapping_ != nullptr)
        ::munmap(mapping_, mapped_size_);
}

int map_input(file& from, std::int64_t count, input_view& view)
{
    static const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    off_t position = ::lseek(from.descriptor(), 0, SEEK_CUR);
    struct stat status{};
    if (position < 0 || page <= 0 || ::fstat(from.descriptor(), &status) != 0)
        return -2;
    // The last page reads as zeros past the end of the file; the view
    // stops at the end.
    std::int64_t size = std::min(count, static_cast<std::int64_t>(status.st_size - position));
    if (size <= 0)
        return 0;
    std::int64_t skip = position % page;
    std::size_t mapped = static_cast<std::size_t>(skip + size);
    int flags = MAP_SHARED;
#if defined(MAP_POPULATE)
    flags |= MAP_POPULATE;
#endif
    void* mapping = ::mmap(nullptr, mapped, PROT_READ, flags, from.descriptor(), position - skip);
    if (mapping == MAP_FAILED)
        return -2;
    view.mapping_ = mapping;
    view.mapped_size_ = mapped;
    view.start_ = static_cast<const std::uint8_t*>(mapping) + skip;
    view.size_ = static_cast<std::size_t>(size);
    view.descriptor_ = from.descriptor();
    view.offset_ = position;
    return ::lseek(from.descriptor(), position + static_cast<off_t>(size), SEEK_SET) < 0 ? -1 : 0;
}

namespace {

// What the bus-error handler needs while a view is read: only one view is
// read at a time, on the one thread of the run.
sigjmp_buf view_fault_exit;
const std::uint8_t* volatile guarded_start = nullptr;
volatile std::size_t guarded_size = 0;
struct sigaction handler_before{};

/// SIGBUS: a read of a mapped page that the file no longer holds. A fault
/// inside the view being read leaves the reader; any other goes back to
/// the handler there was before, by returning to the faulting instruction.
extern "C" void on_bus_error(int, siginfo_t* info, void*)
{
    const std::uint8_t* address = static_cast<const std::uint8_t*>(info->si_addr);
    if (address >= guarded_start && address < guarded_start + guarded_size)
        siglongjmp(view_fault_exit, 1);
    ::sigaction(SIGBUS, &handler_before, nullptr);
}

} // namespace

int read_view(const input_view& view, void (*reader)(std::span<const std::uint8_t>, void*), void* context)
{
    struct sigaction handler{};
    handler.sa_sigaction = on_bus_error;
    handler.sa_flags = SA_SIGINFO;
    sigemptyset(&handler.sa_mask);
    if (::sigaction(SIGBUS, &handler, &handler_before) != 0)
        return -1;
    guarded_start = view.start_;
    guarded_size = view.size_;
    bool faulted = sigsetjmp(view_fault_exit, 1) != 0;
    if (!faulted)
        reader(view.bytes(), context);
    guarded_size = 0;
    ::sigaction(SIGBUS, &handler_before, nullptr);
    if (faulted)
        return -3;
    int shortened = ends_before(view.descriptor_, view.offset_ + static_cast<std::int64_t>(view.size_));
    return shortened < 0 ? -1 : shortened == 1 ? -3 : 0;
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
    auto open_new = [](const std::string& name) {
        return ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    };
    return create_partial_file(::getpid(), open_new, created, temporary_name);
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
