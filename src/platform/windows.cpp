// Windows implementation of the platform layer (see platform.h for the
// contract), on the C runtime's own services: _wfindfirst64i32 for the
// lookup, low-level _wopen/_read/_write descriptors for the files,
// _filelengthi64 for the length and _futime64 for the times. Win32 itself is
// used only where the runtime has no equivalent: the wide command line, the
// console control handler, a partial file that may be deleted while open,
// the replacing and the refusing rename, a lock the handler waits on, a
// mutex that runs take turns on, and the identity of a file. Every name
// goes to the system through its wide-character calls, converted from the
// UTF-8 the rest of the tool carries, so that no name is ever read as
// another through a code page.
#include "platform/internal.h"
#include "platform/platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <string>
#include <sys/stat.h>
#include <sys/utime.h>
#include <utility>
#include <vector>
#include <windows.h>
#include <shellapi.h>

namespace platform {

namespace {

/// Longest file name component the Windows file systems store.
constexpr std::size_t longest_component = 255;

/// Longest path the runtime's file services take (MAX_PATH less the NUL).
constexpr std::size_t longest_path = 259;

/// Held while files are placed; the console handler waits for it.
SRWLOCK placement_lock = SRWLOCK_INIT;
/// Whether the run's thread holds it, and whether a console event waits
/// for it.
bool placement_locked = false;
std::atomic<bool> console_event_waiting{false};

/// The identity that `info` describes: the volume's serial number and the
/// file index.
file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    return {info.dwVolumeSerialNumber, static_cast<std::uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow,
            true};
}

/// `text`, in the names' form (UTF-8, an unpaired surrogate as its own
/// three bytes), as UTF-16 for the wide-character calls. A byte that
/// starts no sequence (never in a name the system gave) stands for itself
/// as U+FFFD, so it cannot meet another name's character.
std::wstring wide(std::string_view text)
{
    std::wstring converted;
    converted.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const int length = lead < 0x80 ? 1 : lead >= 0xF0 && lead < 0xF5 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        std::uint32_t point = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool whole = length > 0 && at + static_cast<std::size_t>(length) <= text.size();
        for (int next = 1; whole && next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[at + static_cast<std::size_t>(next)]);
            whole = (byte & 0xC0) == 0x80;
            point = point << 6 | (byte & 0x3Fu);
        }
        // Overlong forms and points past U+10FFFF are no character.
        whole = whole && !(length == 3 && point < 0x800) && !(length == 4 && (point < 0x10000 || point > 0x10FFFF));
        if (!whole) {
            converted.push_back(L'\xFFFD');
            ++at;
            continue;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            converted.push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
            converted.push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
        } else {
            converted.push_back(static_cast<wchar_t>(point));
        }
        at += static_cast<std::size_t>(length);
    }
    return converted;
}

/// `text`, UTF-16 as the system gives it, in the names' form; an unpaired
/// surrogate becomes its own three bytes, so that wide() gives it back.
std::string narrow(std::wstring_view text)
{
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        std::uint32_t point = static_cast<std::uint16_t>(text[at]);
        if (point >= 0xD800 && point < 0xDC00 && at + 1 < text.size()) {
            const std::uint32_t low = static_cast<std::uint16_t>(text[at + 1]);
            if (low >= 0xDC00 && low < 0xE000) {
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                ++at;
            }
        }
        if (point < 0x80) {
            converted.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            converted.push_back(static_cast<char>(0xC0 | point >> 6));
            converted.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else if (point < 0x10000) {
            converted.push_back(static_cast<char>(0xE0 | point >> 12));
            converted.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
            converted.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        } else {
            converted.push_back(static_cast<char>(0xF0 | point >> 18));
            converted.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
            converted.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
            converted.push_back(static_cast<char>(0x80 | (point & 0x3F)));
        }
    }
    return converted;
}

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

/// Ctrl-C, Ctrl-Break, closing the console, logging off, shutting down:
/// the partial files are deleted (they were opened with FILE_SHARE_DELETE,
/// so they go when the process's handles close) and the process ends with
/// the status Windows gives one that Ctrl-C ended, as the system's own
/// handler would; not every next handler does (Wine's exits 0).
BOOL WINAPI on_console_event(DWORD)
{
    console_event_waiting.store(true);
    AcquireSRWLockExclusive(&placement_lock);
    remove_shown_names([](const char* name) { (void)DeleteFileA(name); });
    ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

} // namespace

std::vector<std::string> command_line(int, char**)
{
    // The C runtime's argv went through the code page, which turns a
    // character it lacks into a look-alike or '?'.
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> converted;
    for (int index = 0; arguments != nullptr && index < count; ++index)
        converted.push_back(narrow(arguments[index]));
    LocalFree(arguments);
    return converted;
}

namespace {

/// write_text's work: `text` to `stream`, all of it out of the buffer
/// before it returns when `now`.
int write_to_stream(std::FILE* stream, std::string_view text, bool now)
{
    // A console shows wide characters as they are; through a code page a
    // character it lacks would become a look-alike or '?'.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    const bool ascii =
        std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        (void)std::fwrite(text.data(), 1, text.size(), stream);
        if (now)
            (void)std::fflush(stream);
        return 0;
    }
    (void)std::fflush(stream);
    const std::wstring characters = wide(text);
    DWORD written = 0;
    if (!WriteConsoleW(handle, characters.data(), static_cast<DWORD>(characters.size()), &written, nullptr)) {
        set_errno_from_win32();
        return -1;
    }
    return 0;
}

} // namespace

int write_text(std::FILE* stream, std::string_view text)
{
    // A write can block (a pipe nobody reads): while the placement is held
    // off from the console handler, the handler is let in around it, so
    // that Ctrl-C ends the run then as anywhere else.
    const bool held = placement_locked;
    if (held)
        let_signals_in();
    const int status = write_to_stream(stream, text, held);
    if (held)
        (void)hold_off_signals();
    return status;
}

bool guard_standard_streams()
{
    // The runtime keeps descriptors 0 to 2 for the standard streams even
    // when the process has none, so a file never takes one of them.
    intptr_t output = _get_osfhandle(_fileno(stdout));
    return output == -1 || output == -2;
}

void guard_against_signals()
{
    // Windows has neither SIGXFSZ nor SIGPIPE: a failed write is an error.
    (void)SetConsoleCtrlHandler(on_console_event, TRUE);
}

std::string_view file_name_part(std::string_view path)
{
    std::size_t separator = path.find_last_of("\\/:");
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

lookup_result look_up(const std::string& name, found_file& found)
{
    const std::wstring path = wide(name);
    // The runtime reports a name it cannot take as absent.
    if (path.size() > longest_path) {
        errno = ENAMETOOLONG;
        return lookup_result::unreachable;
    }
    struct _wfinddata64i32_t data{};
    errno = 0;
    intptr_t handle = _wfindfirst64i32(path.c_str(), &data);
    // Only a handle of 1 or more is a search that found something.
    if (handle < 1)
        return name.empty() || errno == ENOENT || errno == 0 ? lookup_result::absent : lookup_result::unreachable;
    found.stored_name = narrow(data.name);
    // Opened by the name found, so that the bytes are the file's whose name
    // the copy takes; a pattern stays as typed, for the open to refuse.
    found.open_name = name.find_first_of("*?") == std::string::npos
                          ? name.substr(0, name.size() - file_name_part(name).size()) + found.stored_name
                          : name;
    found.access_time = file_time{data.time_access, 0};
    found.write_time = file_time{data.time_write, 0};
    _findclose(handle);
    return lookup_result::found;
}

int close_descriptor(int descriptor)
{
    return _close(descriptor) == 0 ? 0 : -1;
}

int open_for_reading(const std::string& name, file& opened)
{
    // The runtime refuses to open a directory (EACCES) and a wildcard name.
    int descriptor = _wopen(wide(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (descriptor < 0)
        return -1;
    opened = file(descriptor);
    return 0;
}

int file_length(const file& opened, std::int64_t& length)
{
    // A device (NUL, CON, AUX, a serial port) or a pipe has no length.
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(opened.descriptor()));
    if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) != FILE_TYPE_DISK) {
        length = -1;
        return 0;
    }
    std::int64_t size = _filelengthi64(opened.descriptor());
    if (size < 0)
        return -1;
    length = size;
    return 0;
}

std::int64_t copy_in_kernel(file&, file&, std::int64_t)
{
    // The run's own loop moves the bytes.
    errno = EOPNOTSUPP;
    return -1;
}

int seek_to(file& opened, std::int64_t offset)
{
    return _lseeki64(opened.descriptor(), offset, SEEK_SET) < 0 ? -1 : 0;
}

std::int64_t read_some(file& from, std::span<std::uint8_t> buffer)
{
    unsigned int wanted = static_cast<unsigned int>(std::min<std::size_t>(buffer.size(), INT_MAX));
    return _read(from.descriptor(), buffer.data(), wanted);
}

std::int64_t write_some(file& to, std::span<const std::uint8_t> bytes)
{
    unsigned int wanted = static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), INT_MAX));
    return _write(to.descriptor(), bytes.data(), wanted);
}

bool fits_in_file_name(std::string_view text, bool ends_name)
{
    for (char c : text)
        if ((c >= 0x01 && c <= 0x1F) || std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
            return false;
    return !ends_name || text.empty() || (text.back() != '.' && text.back() != ' ');
}

namespace {

/// What the system says of the file or directory `name` holds, the name
/// opened for nothing but that (FILE_FLAG_BACKUP_SEMANTICS opens a
/// directory too); 0, or -1 with errno set.
int information_of(const std::string& name, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE handle = CreateFileW(wide(name).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_win32();
        return -1;
    }
    const BOOL known = GetFileInformationByHandle(handle, &info);
    if (!known)
        set_errno_from_win32();
    CloseHandle(handle);
    return known ? 0 : -1;
}

} // namespace

name_state examine_output_name(const std::string& name, file_identity& identity, bool& directory)
{
    if (wide(name).size() > longest_component) {
        errno = ENAMETOOLONG;
        return name_state::refused;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (information_of(name, info) != 0)
        return name_state::absent;
    identity = identity_of(info);
    directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    return name_state::present;
}

long current_process()
{
    return static_cast<long>(_getpid());
}

int create_unnamed(file&, const file&)
{
    // Every file here has a name.
    errno = EOPNOTSUPP;
    return -1;
}

int create_new(const std::string& name, const file&, file& created)
{
    // FILE_SHARE_DELETE lets the console handler delete it while open.
    HANDLE handle = CreateFileW(wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_win32();
        return -1;
    }
    int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (descriptor < 0) {
        int error = errno;
        CloseHandle(handle);
        (void)DeleteFileW(wide(name).c_str());
        errno = error;
        return -1;
    }
    created = file(descriptor);
    return 0;
}

int link_to_name(const file&, const std::string&)
{
    // Every file here has a name.
    errno = EINVAL;
    return -1;
}

namespace {

/// How long a move refused because another process holds a file open is
/// tried again, in milliseconds.
constexpr ULONGLONG move_patience = 250;

/// MoveFileExW with `flags`; 0, or -1 with errno set. A file that another
/// process holds open cannot be renamed or replaced, even one opened with
/// every sharing flag, as another run does for a moment when it checks the
/// name (a virus scanner too): the move is tried again for a while before
/// its refusal counts.
int move_file(const std::string& from, const std::string& to, DWORD flags)
{
    const ULONGLONG started = GetTickCount64();
    const std::wstring old_name = wide(from);
    const std::wstring new_name = wide(to);
    while (!MoveFileExW(old_name.c_str(), new_name.c_str(), flags)) {
        DWORD error = GetLastError();
        bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || GetTickCount64() - started > move_patience) {
            SetLastError(error);
            set_errno_from_win32();
            return -1;
        }
        Sleep(1);
    }
    return 0;
}

} // namespace

int rename_replacing(const std::string& from, const std::string& to)
{
    return move_file(from, to, MOVEFILE_REPLACE_EXISTING);
}

int link_unnamed(file&, const std::string&)
{
    // Every file here has a name.
    errno = EINVAL;
    return -1;
}

int rename_if_absent(const std::string& from, const std::string& to)
{
    return move_file(from, to, 0);
}

empty_file make_empty_file(const std::string& name)
{
    HANDLE handle = CreateFileW(wide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        set_errno_from_win32();
        return empty_file::not_made;
    }
    if (CloseHandle(handle))
        return empty_file::made;
    set_errno_from_win32();
    return empty_file::made_not_closed;
}

namespace {

/// The identity of an open handle: its volume's serial number and its
/// file index; 0 or -1.
int identify_handle(HANDLE handle, file_identity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        set_errno_from_win32();
        return -1;
    }
    identity = identity_of(info);
    return 0;
}

} // namespace

int keep_open(const file&, file&)
{
    // A file's index stays while it has its name; a second handle could
    // keep a rename from replacing it.
    errno = EOPNOTSUPP;
    return -1;
}

int identify(const file& opened, file_identity& identity)
{
    return identify_handle(reinterpret_cast<HANDLE>(_get_osfhandle(opened.descriptor())), identity);
}

int identify_name(const std::string& name, file_identity& identity)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (information_of(name, info) != 0)
        return -1;
    identity = identity_of(info);
    return 0;
}

int visit_current_directory(void (*visit)(std::string_view name, void* context), void* context)
{
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(L"*", &found);
    if (search == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND)
            return 0;
        set_errno_from_win32();
        return -1;
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..")
            visit(narrow(name), context);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

std::string current_directory()
{
    DWORD length = GetCurrentDirectoryW(0, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || GetCurrentDirectoryW(length, full.data()) != length - 1)
        return ".";
    full.resize(length - 1);
    return narrow(full);
}

bool hold_off_signals()
{
    if (!placement_locked) {
        // What the buffers hold goes out while Ctrl-C can still end the run.
        (void)std::fflush(stdout);
        (void)std::fflush(stderr);
        AcquireSRWLockExclusive(&placement_lock);
        placement_locked = true;
    }
    return true;
}

void let_signals_in()
{
    if (!std::exchange(placement_locked, false))
        return;
    ReleaseSRWLockExclusive(&placement_lock);
    // The handler that waited ends the process; the run goes no further.
    if (console_event_waiting.load())
        Sleep(INFINITE);
}

bool signal_waiting()
{
    return placement_locked && console_event_waiting.load();
}

int open_turn(turn_handle& handle, std::string& reason)
{
    // One mutex per directory, named after the directory itself, so that
    // every spelling of its path (another drive letter, a share, an 8.3
    // name) takes the same turn.
    file_identity directory;
    if (identify_name(".", directory) != 0) {
        reason = std::string("the identity of the directory: ") + std::strerror(errno);
        return -1;
    }
    char name[96] = {};
    std::snprintf(name, sizeof name, "Local\\brimwell-placing-%08llx-%016llx",
                  static_cast<unsigned long long>(directory.volume), static_cast<unsigned long long>(directory.index));
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) {
        set_errno_from_win32();
        reason = std::string("the mutex of the directory: ") + std::strerror(errno);
        return -1;
    }
    handle = reinterpret_cast<std::intptr_t>(mutex);
    return 0;
}

turn_wait wait_for_turn(turn_handle handle, int wait_ms, std::string& reason)
{
    // Waited for with Ctrl-C still free to end the run.
    let_signals_in();
    DWORD waited = WaitForSingleObject(reinterpret_cast<HANDLE>(handle), wait_ms < 0 ? INFINITE : DWORD(wait_ms));
    (void)hold_off_signals();
    // A run that died holding it left it abandoned: the turn is ours.
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED)
        return turn_wait::taken;
    if (waited == WAIT_TIMEOUT)
        return turn_wait::held_elsewhere;
    set_errno_from_win32();
    reason = std::string("the mutex of the directory: ") + std::strerror(errno);
    return turn_wait::failed;
}

bool turn_is_current(turn_handle)
{
    // A mutex cannot be replaced under its name while it is held.
    return true;
}


std::string turn_holder(turn_handle)
{
    // Windows does not tell who holds a mutex.
    return "";
}

void close_turn(turn_handle& handle, bool held)
{
    if (handle == -1)
        return;
    HANDLE mutex = reinterpret_cast<HANDLE>(std::exchange(handle, -1));
    if (held)
        ReleaseMutex(mutex);
    CloseHandle(mutex);
}

int set_times(file& output, file_time access_time, file_time write_time)
{
    // The runtime's rule: a time it reported as held as zero is not set.
    if (access_time.seconds < 0 || write_time.seconds < 0) {
        errno = EINVAL;
        return -1;
    }
    struct __utimbuf64 times{};
    times.actime = access_time.seconds;
    times.modtime = write_time.seconds;
    return _futime64(output.descriptor(), &times) == 0 ? 0 : -1;
}

int remove_file(const std::string& name)
{
    return _wunlink(wide(name).c_str()) == 0 ? 0 : -1;
}

} // namespace platform
