// The thin layer between Brimwell and the operating system: signals, file
// lookup, opening, reading and writing, file length, the partial output that
// becomes the tagged file only when complete, and file times. It is declared
// once here, with its contract, and implemented once for POSIX (posix.cpp)
// and once for the Windows C runtime (windows.cpp); the build compiles
// exactly one of the two. Nothing outside this directory knows which system
// it runs on.
//
// Common contract: every routine that can fail returns a status, 0 for
// success and -1 for failure with errno set, so that the caller can hand the
// failure to report_system_error(), unless its own comment says otherwise.
// Names are byte strings passed to the system unchanged. Times are seconds
// since 1970-01-01 00:00:00 UTC and nanoseconds within the second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
    file_time access_time;
    file_time write_time;
};

/// How a lookup ended.
enum class lookup_result {
    found,      ///< `found` is filled
    absent,     ///< nothing of that name exists (or the name is empty)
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
/// and leaves the read position where it was; 0 or -1.
[[nodiscard]] int file_length(const file& opened, std::int64_t& length);

/// Moves the read position of an open file to `offset` bytes from its
/// start; 0 or -1.
[[nodiscard]] int seek_to(file& opened, std::int64_t offset);

/// Reads up to buffer.size() bytes. Returns the count read, 0 at the end of
/// the file, -1 on failure. Interrupted reads are retried.
[[nodiscard]] std::int64_t read_some(file& from, std::span<std::uint8_t> buffer);

/// Writes all of `bytes`, retrying short writes; 0, or -1 on failure.
[[nodiscard]] int write_all(file& to, std::span<const std::uint8_t> bytes);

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

/// A partial file's name and the slot that shows it to the handlers that
/// remove partial files; used inside this layer.
struct partial_name {
    std::string name;
    int slot = -1;
};

/// Which file a name holds: its volume (device) and its number there.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool known = false;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

/// The turn at placing files in the current directory. Runs of the tool
/// take it one at a time, whoever runs them and however the directory is
/// named: on POSIX a lock on the directory itself and, where some user may
/// write in it without reading it (mode 0333), on the lock file
/// brimwell-lock.tmp in it, which the holder removes; on Windows a mutex
/// named after the directory's volume and file number. While it is taken,
/// whether or not it could be had, the handlers that remove partial files
/// wait, so that a placement is never seen half done. Given back when it
/// goes out of scope.
class placement_turn {
public:
    placement_turn() = default;
    placement_turn(const placement_turn&) = delete;
    placement_turn& operator=(const placement_turn&) = delete;
    ~placement_turn();

    /// Whether the turn is this run's; when not, `reason` says why.
    [[nodiscard]] bool held() const { return held_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    friend int take_turn(placement_turn& turn, const std::function<void(const std::string&)>& on_wait);
    /// What the turn is held by (descriptors on POSIX, a mutex on
    /// Windows); -1 for nothing.
    std::intptr_t directory_lock_ = -1;
    std::intptr_t file_lock_ = -1;
    bool held_ = false;
    /// Whether the handlers are made to wait (signals blocked, a lock).
    bool handlers_waiting_ = false;
    std::string reason_;
};

/// Waits for the turn. Once the wait has lasted about a second,
/// `on_wait` is called, once, with what holds it ("process 1234 (make)", or
/// "" where that cannot be told); signals end the run while it waits, as
/// anywhere else. 0 with the turn held; -1 when no turn can be had (a lock
/// that cannot be opened or used, or a file system that refuses locks),
/// turn.reason() saying why: the run may still place its files, but runs at
/// once are then not kept apart, and it must check with holds() what its
/// names hold once it has placed them.
[[nodiscard]] int take_turn(placement_turn& turn, const std::function<void(const std::string&)>& on_wait);

/// The current directory, as a name for messages.
[[nodiscard]] std::string current_directory();

/// The copy while it is being written: a new file in the current directory
/// that takes the tagged name only through place_partial or place_pair, once
/// complete. Where the system can (Linux with O_TMPFILE) it has no name at
/// all until then, and is linked straight to a tagged name that is free;
/// elsewhere, and to replace an old file, it is (or becomes) a partial file
/// named brimwell-partial-PID-N.tmp, which the signal guard removes. Going
/// out of scope unplaced closes and removes it, so a failed run leaves no
/// trace.
class partial_output {
public:
    partial_output() = default;
    partial_output(const partial_output&) = delete;
    partial_output& operator=(const partial_output&) = delete;
    ~partial_output();

    /// Where the content is written.
    [[nodiscard]] file& content() { return file_; }

private:
    friend int create_partial(partial_output& created, const file& like);
    friend int name_partial(partial_output& partial);
    friend int install(partial_output& partial, const std::string& name, bool identify);
    friend int place_partial(partial_output& partial, const std::string& name, const placement_turn& turn);
    friend bool holds(const partial_output& placed, const std::string& name);
    friend int place_pair(partial_output& first, const std::string& first_name, partial_output& second,
                          const std::string& second_name, const placement_turn& turn, struct pair_undo& undo);
    file file_;
    /// Empty while the file has no name of its own.
    partial_name temporary_;
    /// The file, as placed without a turn, for holds().
    file_identity identity_;
};

/// Creates the partial output, empty. On POSIX it gets the permission bits
/// of `like` (read, write and execute for user, group and others), less the
/// umask, as cp gives a new copy; on Windows the permissions a new file
/// gets. 0 or -1.
[[nodiscard]] int create_partial(partial_output& created, const file& like);

/// Closes the complete partial output and gives it `name`, replacing any
/// file of that name as one step, so that `name` is always either the old
/// file or the whole new one; 0 or -1 (the partial output is then removed).
/// Called with the turn taken (see take_turn).
[[nodiscard]] int place_partial(partial_output& partial, const std::string& name, const placement_turn& turn);

/// Whether `name` holds the file that `placed` became, as place_partial or
/// place_pair placed it without the turn.
[[nodiscard]] bool holds(const partial_output& placed, const std::string& name);

/// A partial file that could not be removed, and why (an errno value).
struct left_file {
    std::string name;
    int error = 0;
};

/// The partial files of this run that could not be removed so far, which
/// are then no longer the run's to remove; each is handed out once.
[[nodiscard]] std::vector<left_file> take_left_behind();

/// What place_pair could not undo or clear away, when it could not: `error`
/// (an errno value, 0 when all went through) and, if the old file of the
/// first name could not be put back (or, once the pair stands, removed), the
/// partial name it is kept under. After a failure with `kept` empty, the
/// first name had no old file and the new one stays there.
struct pair_undo {
    int error = 0;
    std::string kept;
};

/// Places two complete partial outputs as one: on success (0) both names
/// hold the new files; on failure (-1 when `first` could not be placed, -2
/// when `second` could not, errno set) both names are as they were, an old
/// file back in its place and an absent name absent again, unless the undo
/// itself failed, which `undo` then says (as it says an old file that the
/// pair, placed, could not remove). The old file of `first_name` is
/// moved aside to a partial name claimed for it alone until both new files
/// stand; the old file of `second_name` is replaced in one step, last.
/// Called with the turn taken (see take_turn), so that the handlers wait
/// until the two stand or are undone, and no other run places files
/// meanwhile. A run killed outright in between may leave the old first
/// file under its partial name, and the new first beside the old second.
[[nodiscard]] int place_pair(partial_output& first, const std::string& first_name, partial_output& second,
                             const std::string& second_name, const placement_turn& turn, pair_undo& undo);

/// Sets the last-access and last-write times of an open output and changes
/// nothing else of it. Call it after the last write. The Windows runtime
/// sets whole seconds and refuses a negative time (EINVAL), and then
/// changes neither; POSIX takes any valid time. 0 or -1.
[[nodiscard]] int set_times(file& output, file_time access_time, file_time write_time);

/// Removes a file; 0 or -1.
[[nodiscard]] int remove_file(const std::string& name);

} // namespace platform
