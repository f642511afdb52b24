// Windows implementation of the platform layer (see platform.h for the
// contract), on the C runtime's own services: _findfirst64i32 for the
// lookup, low-level _open/_read/_write descriptors for the files,
// _filelengthi64 for the length and _utime64 for the times. Win32 itself is
// used only where the runtime has no equivalent: the replacing rename and
// the identity of a file.
#include "platform/platform.h"
#include "platform/partial_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <utility>
#include <windows.h>

namespace platform {

namespace {

/// Longest file name component the Windows file systems store.
constexpr std::size_t longest_component = 255;

/// Sets errno from the last Win32 error, for the few Win32 calls made here.
void set_errno_from_win32()
{
    switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        errno = ENOENT;
        break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        errno = EACCES;
        break;
    case ERROR_FILENAME_EXCED_RANGE:
        errno = ENAMETOOLONG;
        break;
    case ERROR_INVALID_NAME:
        errno = EINVAL;
        break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        errno = ENOSPC;
        break;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        errno = EEXIST;
        break;
    default:
        errno = EIO;
        break;
    }
}

} // namespace

void guard_standard_streams()
{
    // The runtime keeps descriptors 0 to 2 for the standard streams even
    // when the process has none, so a file never takes one of them.
}

bool look_up(const std::string& name, found_file& found)
{
    struct _finddata64i32_t data{};
    intptr_t handle = _findfirst64i32(name.c_str(), &data);
    // Only a handle of 1 or more is a search that found something.
    if (handle < 1)
        return false;
    found.stored_name = data.name;
    found.access_time = data.time_access;
    found.write_time = data.time_write;
    _findclose(handle);
    return true;
}

int file::close()
{
    if (descriptor_ < 0)
        return 0;
    int descriptor = descriptor_;
    descriptor_ = -1;
    return _close(descriptor) == 0 ? 0 : -1;
}

int open_for_reading(const std::string& name, file& opened)
{
    // The runtime refuses to open a directory (EACCES) and a wildcard name.
    int descriptor = _open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0)
        return -1;
    opened = file(descriptor);
    return 0;
}

std::int64_t file_length(const file& opened)
{
    return _filelengthi64(opened.descriptor());
}

std::int64_t read_some(file& from, std::span<std::uint8_t> buffer)
{
    unsigned int wanted = static_cast<unsigned int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    return _read(from.descriptor(), buffer.data(), wanted);
}

int write_all(file& to, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        unsigned int wanted = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX));
        int count = _write(to.descriptor(), bytes.data(), wanted);
        if (count < 0)
            return -1;
        if (count == 0) {
            errno = ENOSPC;
            return -1;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

std::int64_t copy_in_kernel(file&, file&, std::int64_t)
{
    return -2;
}

input_view::~input_view() = default;

int map_input(file&, std::int64_t, input_view&)
{
    return -2;
}

int read_view(const input_view& view, void (*reader)(std::span<const std::uint8_t>, void*), void* context)
{
    reader(view.bytes(), context);
    return 0;
}

std::string_view forbidden_name_characters()
{
    return "\\/:*?\"<>|";
}

int check_output_name(const std::string& name, const file& input)
{
    if (name.size() > longest_component) {
        errno = ENAMETOOLONG;
        return -1;
    }
    HANDLE existing = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (existing == INVALID_HANDLE_VALUE)
        return 0;
    BY_HANDLE_FILE_INFORMATION output_info{};
    BY_HANDLE_FILE_INFORMATION input_info{};
    HANDLE source = reinterpret_cast<HANDLE>(_get_osfhandle(input.descriptor()));
    BOOL known = GetFileInformationByHandle(existing, &output_info) &&
                 GetFileInformationByHandle(source, &input_info);
    CloseHandle(existing);
    if (!known)
        return 0;
    if (output_info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        errno = EISDIR;
        return -1;
    }
    bool same = output_info.dwVolumeSerialNumber == input_info.dwVolumeSerialNumber &&
                output_info.nFileIndexHigh == input_info.nFileIndexHigh &&
                output_info.nFileIndexLow == input_info.nFileIndexLow;
    return same ? 1 : 0;
}

int create_temporary(file& created, std::string& temporary_name)
{
    auto open_new = [](const std::string& name) {
        return _open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
    };
    return create_partial_file(_getpid(), open_new, created, temporary_name);
}

int replace_file(const std::string& temporary_name, const std::string& name)
{
    if (MoveFileExA(temporary_name.c_str(), name.c_str(), MOVEFILE_REPLACE_EXISTING))
        return 0;
    set_errno_from_win32();
    return -1;
}

int remove_file(const std::string& name)
{
    return _unlink(name.c_str()) == 0 ? 0 : -1;
}

int set_times(const std::string& name, std::int64_t access_time, std::int64_t write_time)
{
    if (access_time < 0 || write_time < 0) {
        errno = EINVAL;
        return -1;
    }
    struct __utimbuf64 times{};
    times.actime = access_time;
    times.modtime = write_time;
    return _utime64(name.c_str(), &times) == 0 ? 0 : -1;
}

} // namespace platform
