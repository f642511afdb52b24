// The thin layer between Brimwell and the operating system: signals, file
// lookup, opening, reading and writing, file length, the primitives that a
// placement is made of (a new file, with a name or none, links, renames,
// the names the signal handlers remove), the turn that runs take at placing
// files, and file times. It is declared once here, with its contract, and
// implemented once for POSIX (posix.cpp) and once for the Windows C runtime
// (windows.cpp), over what both share (common.cpp); the build compiles
// exactly one of the two. Nothing outside this directory knows which system
// it runs on.
//
// Common contract: every routine that can fail returns a status, 0 for
// success and -1 for failure with errno set, so that the caller can hand the
// failure to its system error report, unless its own comment says
// otherwise. Names are byte strings passed to the system unchanged. Times
// are seconds since 1970-01-01 00:00:00 UTC and nanoseconds within the
// second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

/// Opens the null device on any of the three standard descriptors that the
/// process was started without, so that no file the run opens can take
/// that number and receive its messages. Called first thing. True when
/// standard output was among them: the run's messages cannot reach anyone.
[[nodiscard]] bool guard_standard_streams();

/// The arguments the process was started with, the program's own name
/// first, as the system gives them: on POSIX argv's bytes; on Windows the
/// wide-character command line as UTF-8 (an unpaired surrogate, which a
/// Windows name may hold, as its own three bytes), so that every name the
/// file system holds reaches the run unchanged and no name becomes another
/// in a code page. Names everywhere in this layer are in the same form.
[[nodiscard]] std::vector<std::string> command_line(int argc, char** argv);

/// Writes `text`, a message in the names' form, to `stream` (standard
/// output or the error stream, through its buffer): on POSIX the bytes as
/// they are; on Windows, where the stream is a console, as wide
/// characters, which show every name the console's font can, and
/// elsewhere (a pipe, a file) as UTF-8. 0, or -1 with errno set when a
/// console refused it (a buffered write's failure shows in ferror).
[[nodiscard]] int write_text(std::FILE* stream, std::string_view text);

/// Makes the signals that would kill the run mid-copy harmless: a full
/// file-size limit (SIGXFSZ) and a closed pipe (SIGPIPE) become ordinary
/// write errors; an interrupt, termination or hang-up (on Windows Ctrl-C,
/// Ctrl-Break or closing the console) removes the partial output first and
/// then ends the process as that signal would. A signal that the process
/// was started with ignored stays ignored. Called once, before any file is
/// created.
void guard_against_signals();

/// The last component of `path`: what follows its last directory separator
/// (on Windows `\`, `/` or a drive's `:`), the whole path when it has none.
[[nodiscard]] std::string_view file_name_part(std::string_view path);

/// A file time. On POSIX it is the file system's own, to the nanosecond,
/// and every value, zero and times before 1970 included, is a real time.
/// The Windows runtime keeps whole seconds (nanoseconds 0), and -1 seconds
/// stands for a time the file system holds as zero or the runtime cannot
/// represent.
struct file_time {
    std::int64_t seconds = -1;
    std::int32_t nanoseconds = 0;
};

/// What a file lookup reports of the file it found.
struct found_file {
    /// The last path component as the file system stores it (on Windows in
    /// its stored letter case), never with a directory part.
    std::string stored_name;
    /// The name to open the file by: on POSIX the name as given; on Windows
    /// its directory part and the stored name, so that in a folder that
    /// tells case apart the file opened is the file found.
    std::string open_name;
    file_time access_time;
    file_time write_time;
};

/// How a lookup ended.
enum class lookup_result {
    found,      ///< `found` is filled
    absent,     ///< nothing of that name exists (or the name is empty); errno says why, where the system said
    unreachable ///< the name may exist but cannot be looked up; errno says why
};

/// Looks up a file or directory by the name given, exactly as typed; leaves
/// nothing open. The Windows lookup also matches a wildcard pattern in the
/// last component, first match first, and reports a name too long for its
/// runtime as unreachable (ENAMETOOLONG), never as absent.
[[nodiscard]] lookup_result look_up(const std::string& name, found_file& found);

/// An open file, closed when it goes out of scope. Closing in the destructor
/// cannot report an error, so outputs are closed with close() and checked.
class file {
public:
    file() = default;
    explicit file(int descriptor) : descriptor_(descriptor) {}
    file(const file&) = delete;
    file& operator=(const file&) = delete;
    file(file&& other) noexcept : descriptor_(other.descriptor_) { other.descriptor_ = -1; }
    file& operator=(file&& other) noexcept
    {
        if (this != &other) {
            (void)close();
            descriptor_ = other.descriptor_;
            other.descriptor_ = -1;
        }
        return *this;
    }
    ~file() { (void)close(); }

    [[nodiscard]] bool is_open() const { return descriptor_ >= 0; }
    [[nodiscard]] int descriptor() const { return descriptor_; }

    /// Closes the file; 0, or -1 with errno set. Closing a closed file is 0.
    [[nodiscard]] int close();

    /// Gives the descriptor up to the caller, who closes it; -1 when closed.
    [[nodiscard]] int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_ = -1;
};

/// Opens an existing file for binary reading. Fails (EISDIR or the system's
/// own error) for a directory, so a directory never reaches the transfer.
[[nodiscard]] int open_for_reading(const std::string& name, file& opened);

/// Sets `length` to the size in bytes of an open file, as a 64-bit count,
/// and leaves the read position where it was; -1 for what is no regular
/// file (a pipe, a FIFO, a device, a socket; on Windows NUL, CON and the
/// like), whose length cannot be told, as the system says before a byte is
/// read. 0 or -1.
[[nodiscard]] int file_length(const file& opened, std::int64_t& length);

/// Moves the read position of an open file to `offset` bytes from its
/// start; 0 or -1.
[[nodiscard]] int seek_to(file& opened, std::int64_t offset);

/// Reads up to buffer.size() bytes. Returns the count read, 0 at the end of
/// the file, -1 on failure. Interrupted reads are retried.
[[nodiscard]] std::int64_t read_some(file& from, std::span<std::uint8_t> buffer);

/// Copies up to `length` bytes from `from`'s position to `to`'s in the
/// kernel (Linux's copy_file_range), both positions moving on as a read
/// and a write would: the count copied, less than `length` only where
/// `from` ends; -1 with errno on failure, and EOPNOTSUPP, with nothing
/// copied, where the system cannot copy so between these two files (the
/// caller then moves the bytes itself). Interrupted calls are retried.
[[nodiscard]] std::int64_t copy_in_kernel(file& from, file& to, std::int64_t length);

/// Writes all of `bytes`, retrying short writes; 0, or -1 on failure.
[[nodiscard]] int write_all(file& to, std::span<const std::uint8_t> bytes);

/// Writes all of `bytes` at `offset` from the file's start, over what
/// stands there (the position is left after them); 0, or -1 on failure.
[[nodiscard]] int write_at(file& to, std::int64_t offset, std::span<const std::uint8_t> bytes);

/// Whether `text` can stand in one plain file name, as a part of it or
/// (`ends_name`) as its end, and keep its meaning: no path separator, and on
/// Windows none of the characters it reserves, no control character, and no
/// trailing dot or space at the end, which Windows would strip.
[[nodiscard]] bool fits_in_file_name(std::string_view text, bool ends_name);

/// Whether a name may become the output.
enum class output_check {
    may_write,   ///< nothing of that name, or a file that may be replaced
    refused,     ///< the system rejects the name (ENAMETOOLONG) or a directory holds it (EISDIR); errno set
    is_the_input ///< the name is the open input itself, through a link or another spelling
};

/// Checks, before anything is written, that `name` can become a file in the
/// current directory and that doing so would not replace `input`.
[[nodiscard]] output_check check_output_name(const std::string& name, const file& input);

/// Which file a name holds: its volume (device) and its number there.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known = false;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

/// Opens in `kept` a second descriptor of `opened`, to hold the file
/// until the run has checked its name, so that a file system whose file
/// numbers last only while a file is in use (FAT, through the kernel or
/// FUSE) gives the file the same number at the check as at the placing;
/// -1 with EOPNOTSUPP where a file's number never changes while it stays
/// where it is, or a second descriptor could keep it from being renamed
/// (Windows).
[[nodiscard]] int keep_open(const file& opened, file& kept);

/// Which file `opened` is, and which file `name` holds (the name itself,
/// not what a link there points to); 0 or -1.
[[nodiscard]] int identify(const file& opened, file_identity& identity);
[[nodiscard]] int identify_name(const std::string& name, file_identity& identity);

// ---- The turn at placing files in the current directory: what it is taken
// on, and the signals held off while it is held. Runs of the tool take it
// one at a time, whoever runs them and however the directory is named: on
// POSIX a lock on the lock file brimwell-lock.tmp in it, which every run
// takes and its holder removes; on Windows a mutex named after the
// directory's volume and file number. The turn itself, made of these steps,
// is placement's (place/turn.h).

/// What the system holds the turn by (a descriptor, a mutex's handle); -1
/// for nothing.
using turn_handle = std::intptr_t;

/// Holds off the handlers that remove partial files (on POSIX every signal
/// that can be held off but a fault's), once however often it is asked, so
/// that a placement is never seen half done; whether it could.
[[nodiscard]] bool hold_off_signals();

/// Lets them in again: a signal that came meanwhile is delivered now, and
/// ends the run as it would have. Nothing when none are held off.
void let_signals_in();

/// Whether, while they are held off, a signal that ends the run waits (one
/// that the process ignores does not count).
[[nodiscard]] bool signal_waiting();

/// Opens what the turn is taken on (makes it, where it must, open to all
/// from its first instant); 0, or -1 with `reason` saying why.
[[nodiscard]] int open_turn(turn_handle& handle, std::string& reason);

/// How a wait for the turn ended.
enum class turn_wait {
    taken,          ///< the turn is this run's (if turn_is_current says it is still the directory's)
    held_elsewhere, ///< the wait's time ran out with the turn still held
    failed          ///< no turn can be had this way; `reason` says why
};

/// Waits for the turn `wait_ms` milliseconds, or as long as it takes for
/// -1, letting the signals in while it waits (Ctrl-C ends a waiting run).
[[nodiscard]] turn_wait wait_for_turn(turn_handle handle, int wait_ms, std::string& reason);

/// Whether the turn taken is still the directory's (a lock file not
/// removed or replaced meanwhile).
[[nodiscard]] bool turn_is_current(turn_handle handle);

/// What holds the turn, "process 1234 (make)", or "" where the system
/// cannot tell.
[[nodiscard]] std::string turn_holder(turn_handle handle);

/// Gives the turn back; `held` when it was taken, so that its holder may
/// clear it away first, which it does only while it is still the
/// directory's (a lock file made since by another run is that run's).
/// Sets `handle` to -1.
void close_turn(turn_handle& handle, bool held);

/// Calls `visit` with each name in the current directory ("." and ".."
/// left out), in the order the system gives them, the directory read once
/// and nothing kept; 0 or -1.
[[nodiscard]] int visit_current_directory(void (*visit)(std::string_view name, void* context), void* context);

/// The current directory, as a name for messages.
[[nodiscard]] std::string current_directory();

// ---- The primitives of a placement.

/// This process's id, for the names of its partial files.
[[nodiscard]] long current_process();

/// Shows `name`, a partial file of this run, to the handlers that remove
/// partial files when a signal ends the run; the slot, or -1 with errno
/// EMFILE when every slot is in use (ENAMETOOLONG for a name longer than a
/// slot holds). There are sixteen: each output of a placement and, while
/// they are placed, the old file of each but the last, for up to eight
/// outputs; a name shown past that fails, so that there is never a partial
/// file no handler knows of.
[[nodiscard]] int show_partial_name(const std::string& name);

/// Hides the name in `slot` (if it is still shown) and sets `slot` to -1.
/// Call it once the file is gone or has its final name.
void hide_partial_name(int& slot);

/// Creates a new file with no name at all in the current directory (Linux,
/// O_TMPFILE), with the permission bits of `like`, as create_new gives
/// them; -1 with EOPNOTSUPP where the system or the file system has none,
/// or its link in /proc cannot be seen.
[[nodiscard]] int create_unnamed(file& created, const file& like);

/// Creates the file `name`, only if nothing has that name (EEXIST
/// otherwise), open for writing. On POSIX it gets the permission bits of
/// `like` (read, write and execute for user, group and others; 0666 when
/// there is no `like`), less the umask, as cp gives a new copy; on Windows
/// the permissions a new file gets, and it may be removed while open.
[[nodiscard]] int create_new(const std::string& name, const file& like, file& created);

/// Gives the open, unnamed `content` the name `name`, which must be free:
/// EEXIST when something has it. Where files always have a name, EINVAL.
[[nodiscard]] int link_to_name(const file& content, const std::string& name);

/// link_to_name for a complete copy: first it closes a second descriptor of
/// the file, which reports a failed write as closing the file would, so
/// that a name never goes to a copy whose close would fail.
[[nodiscard]] int link_unnamed(file& content, const std::string& name);

/// Renames `from` to `to`, replacing a file of that name as one step.
/// Where a file held open elsewhere cannot be renamed or replaced
/// (Windows), it is tried again for a quarter of a second first.
[[nodiscard]] int rename_replacing(const std::string& from, const std::string& to);

/// Renames `from` to `to` only if nothing has that name (EEXIST otherwise),
/// as one step, tried again as rename_replacing is. EINVAL where the system
/// or the file system cannot rename without replacing (a FAT file system
/// through FUSE, say).
[[nodiscard]] int rename_if_absent(const std::string& from, const std::string& to);

/// What make_empty_file did.
enum class empty_file {
    made,
    not_made,       ///< errno says why (EEXIST: the name is taken, maybe by another's file)
    made_not_closed ///< made, but its close failed (errno set): the caller removes it
};

/// Creates an empty file under `name`, only if nothing has that name.
[[nodiscard]] empty_file make_empty_file(const std::string& name);

/// Sets the last-access and last-write times of an open output and changes
/// nothing else of it. Call it after the last write. The Windows runtime
/// sets whole seconds and refuses a negative time (EINVAL), and then
/// changes neither; POSIX takes any valid time. 0 or -1.
[[nodiscard]] int set_times(file& output, file_time access_time, file_time write_time);

/// Removes a file; 0 or -1.
[[nodiscard]] int remove_file(const std::string& name);

} // namespace platform
