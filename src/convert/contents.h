// What an input holds, whatever its framing: where the content and any
// resource fork stand in it, the types and load address the file itself
// gives, and what doubts it leaves, as data; and why a file is refused.
// The readers fill it, and every step after the examination reads it alone.
#pragma once

#include <cstdint>
#include <optional>

/// Where a run of bytes stands in the input.
struct extent {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

/// What the options ask the input to be read as. The order matters: each
/// option can only move the run further down the list.
enum class framing {
    dos_header, ///< a 4-byte DOS 3.3 header in front, unless the file is AppleSingle
    headerless, ///< no header; an AppleSingle wrapper is still taken off
    whole_file  ///< everything, any header or wrapper included
};

/// What an input holds, as its reader found it.
struct input_contents {
    /// The input's size when it was examined.
    std::int64_t file_length = 0;
    /// The bytes the copy is made of; a length below 1 is too small.
    extent content;
    /// A resource fork to write beside the copy; length 0 when there is none.
    extent resource_fork;
    /// The ProDOS file type and aux type the file states, if it does.
    std::optional<std::uint8_t> file_type;
    std::optional<std::uint16_t> aux_type;
    /// The load address a header gives, if the content has a header.
    std::optional<std::uint16_t> load_address;
    /// The load address of a DOS 3.3 header at the start of the file whose
    /// length field gives exactly the rest of the file, whether the header
    /// is taken off, kept, or the file read as a text; none when the file
    /// starts with no such header.
    std::optional<std::uint16_t> fitting_header;
    /// Whether the file is AppleSingle (its types, if it gives them, above).
    bool apple_single = false;
    /// Of a file kept whole that is AppleSingle: how many bytes of it are
    /// not its data fork.
    std::int64_t kept_wrapper = 0;
    /// A header whose length field disagrees with what follows it: the
    /// length it gives; and when that is because the file is a run of
    /// segments each behind a header of its own (dasm -f2), how many.
    std::optional<std::uint16_t> stated_length;
    int segments = 0;
};

/// Why a file cannot be read as what it is.
enum class refusal {
    input_changed,          ///< it ended before its measured length
    apple_single_cut,       ///< AppleSingle that ends before its count of entries
    apple_single_empty,     ///< AppleSingle with no entries
    apple_single_table,     ///< its table of `number` entries reaches past the end
    apple_single_entry,     ///< entry `number` reaches past the end
    apple_single_info,      ///< its ProDOS file info is shorter than 8 bytes
    apple_single_shrunk,    ///< it ended while it was read
};

/// A refusal and the number it names, if any.
struct refused_input {
    refusal why = refusal::input_changed;
    std::int64_t number = 0;
};

/// How the examination ended.
enum class examine_status {
    ok,          ///< `contents` is filled
    refused,     ///< the file cannot be read as what it is; `refused` says why
    read_failed  ///< the input could not be read; errno says why
};
