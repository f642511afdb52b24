// The thin layer between Brimwell and the operating system: file lookup,
// opening, reading and writing, file length, replacing a file by a finished
// temporary one, and file times. It is declared once here, with its contract,
// and implemented once for POSIX (posix.cpp) and once for the Windows C
// runtime (windows.cpp); the build compiles exactly one of the two. Nothing
// outside this directory knows which system it runs on.
//
// Common contract: every routine that can fail returns a status, 0 for
// success and -1 for failure with errno set, so that the caller can hand the
// failure to report_system_error(), unless its own comment says otherwise.
// Names are byte strings passed to the system unchanged. Times are whole
// seconds since 1970-01-01 00:00:00 UTC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

/// Opens the null device on any of the three standard descriptors that the
/// process was started without, so that no file the run opens can take
/// that number and receive its messages. Called first thing.
void guard_standard_streams();

/// What a file lookup reports of the file it found.
struct found_file {
    /// The last path component as the file system stores it (on Windows in
    /// its stored letter case), never with a directory part.
    std::string stored_name;
    /// Last-access and last-write times; -1 where the file system holds the
    /// time as zero or the system cannot represent it.
    std::int64_t access_time = -1;
    std::int64_t write_time = -1;
};

/// Looks up a file or directory by the name given, exactly as typed.
/// Returns true and fills `found` when it exists; false when it does not or
/// cannot be looked up (nothing is left open either way). The Windows lookup
/// also matches a wildcard pattern in the last component, first match first.
[[nodiscard]] bool look_up(const std::string& name, found_file& found);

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

private:
    int descriptor_ = -1;
};

/// Opens an existing file for binary reading. Fails (EISDIR or the system's
/// own error) for a directory, so a directory never reaches the transfer.
[[nodiscard]] int open_for_reading(const std::string& name, file& opened);

/// The size in bytes of an open file, as a 64-bit count; -1 on failure.
/// The read position is left where it was.
[[nodiscard]] std::int64_t file_length(const file& opened);

/// Reads up to buffer.size() bytes. Returns the count read, 0 at the end of
/// the file, -1 on failure. Interrupted reads are retried.
[[nodiscard]] std::int64_t read_some(file& from, std::span<std::uint8_t> buffer);

/// Writes all of `bytes`, retrying short writes; 0, or -1 on failure.
[[nodiscard]] int write_all(file& to, std::span<const std::uint8_t> bytes);

/// Copies up to `count` bytes from the current position of `from` to the
/// current position of `to` inside the kernel, advancing both. Returns the
/// count copied; 0 when `from` holds nothing more at its position, which
/// includes an input that shrank during the call (the caller discards what
/// it wrote); -1 on failure, with errno set by the writing side; or -2 when
/// the system cannot copy between these two files this way and nothing was
/// copied by that call (the caller falls back to read_some and write_all).
[[nodiscard]] std::int64_t copy_in_kernel(file& from, file& to, std::int64_t count);

/// A window of an open file's content, mapped into memory so that it can be
/// read without a copy; unmapped when it goes out of scope.
class input_view {
public:
    input_view() = default;
    input_view(const input_view&) = delete;
    input_view& operator=(const input_view&) = delete;
    ~input_view();

    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return {start_, size_}; }

private:
    friend int map_input(file& from, std::int64_t count, input_view& view);
    friend int read_view(const input_view& view, void (*reader)(std::span<const std::uint8_t>, void*),
                         void* context);
    friend std::int64_t copy_in_kernel(file& from, file& to, std::int64_t count);
    void* mapping_ = nullptr;
    std::size_t mapped_size_ = 0;
    const std::uint8_t* start_ = nullptr;
    std::size_t size_ = 0;
    int descriptor_ = -1;
    std::int64_t offset_ = 0;
};

/// Maps the next up to `count` bytes of `from`, from its current position
/// and no further than its end, and moves the position past them. 0 with
/// `view` filled (empty at the end of the file); -1 on failure; -2 when the
/// system cannot map this file (the caller reads it instead).
[[nodiscard]] int map_input(file& from, std::int64_t count, input_view& view);

/// Calls reader(view.bytes(), context), the only way to read a view. If
/// another process shortens the file meanwhile, reading the lost part of
/// the view faults; that is caught, and so is a shortening that reading
/// could not notice: either way the result is -3, and the reader's work is
/// to be thrown away. The reader must not own anything that needs cleaning
/// up, since a fault leaves it without unwinding. 0 when it read it all.
[[nodiscard]] int read_view(const input_view& view, void (*reader)(std::span<const std::uint8_t>, void*),
                            void* context);

/// The characters that may not stand in one plain file name here: every
/// path separator, and on Windows also the characters it reserves.
[[nodiscard]] std::string_view forbidden_name_characters();

/// Checks, before anything is written, that `name` can become a file in the
/// current directory and that doing so would not replace `input`. Returns 0
/// when it may be written; -1 with errno set when the system rejects the
/// name (ENAMETOOLONG) or an existing directory holds it (EISDIR); 1 when
/// `name` is the open input itself, through any link or spelling.
[[nodiscard]] int check_output_name(const std::string& name, const file& input);

/// Creates a new, empty file in the current directory under a name of its
/// own that says it is an incomplete Brimwell output, with the permissions
/// a newly created file gets. Fills `temporary_name`; 0 or -1.
[[nodiscard]] int create_temporary(file& created, std::string& temporary_name);

/// Renames the closed temporary file onto `name`, replacing any file of
/// that name as one step, so that `name` is always either the old file or
/// the whole new one. 0 or -1.
[[nodiscard]] int replace_file(const std::string& temporary_name, const std::string& name);

/// Removes a file; 0 or -1. Used to clear away a temporary file.
[[nodiscard]] int remove_file(const std::string& name);

/// Sets the last-access and last-write times of the named file to the two
/// whole-second counts, fractions cleared, and changes nothing else of it.
/// Refuses a negative time (EINVAL) and then changes neither. 0 or -1.
[[nodiscard]] int set_times(const std::string& name, std::int64_t access_time, std::int64_t write_time);

} // namespace platform
