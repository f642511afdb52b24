// AppleSingle, the wrapper cc65 writes around an Apple II program by
// default: a header, a table of entries (id, offset, length; all fields
// big-endian), and the entries themselves. The tool uses three of them:
// the data fork (1), the resource fork (2) and the ProDOS file info (11:
// access, file type, aux type).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/bytes.h"
#include "convert/contents.h"

/// Size of the wrapper's header, in front of its table.
inline constexpr std::int64_t apple_single_header_length = 26;

/// What read_apple_single found.
enum class apple_single_status {
    not_apple_single, ///< any other file; `contents` untouched
    ok,               ///< the data fork is the content, the rest filled in
    refused,          ///< AppleSingle that cannot be read as that; `refused` says why
    read_failed       ///< the input could not be read; errno says why
};

/// Reads the wrapper of `input`, whose size is contents.file_length and
/// whose first bytes are `head` (all of its header, or the whole of a
/// shorter file). A file is AppleSingle when it starts with the magic
/// 00 05 16 00 and version 1 or 2, unless it is those 26 bytes alone with
/// no entry, which are also a whole DOS binary; not_apple_single for any
/// other file. For an AppleSingle file, ok
/// with the data fork as the content, the resource fork and the ProDOS type
/// filled in; refused (saying why in `refused`) when it ends before its
/// count of entries, has none, or its table, an entry the tool uses or the
/// file info does not fit the file; read_failed when it cannot be read.
[[nodiscard]] apple_single_status read_apple_single(byte_source& input, std::span<const std::uint8_t> head,
                                                   input_contents& contents, refused_input& refused);

/// What an AppleSingle file written for a disk tool that reads no tag
/// (AppleCommander's -as) says of its file besides the forks.
struct apple_single_file {
    /// The ProDOS name (entry 3, the real name).
    std::string name;
    /// The ProDOS file info (entry 11).
    std::uint16_t access = 0xC3;
    std::uint16_t file_type = 0;
    std::uint32_t aux_type = 0;
    /// The file dates (entry 8), in seconds since 2000-01-01 00:00 UTC, as
    /// AppleSingle counts them; apple_single_unknown_date where not known.
    std::int32_t created = 0;
    std::int32_t modified = 0;
    std::int32_t accessed = 0;
    /// The resource fork's length; 0 for a file without one (no entry 2).
    std::uint32_t resource_length = 0;
};

/// A date AppleSingle marks as not known.
inline constexpr std::int32_t apple_single_unknown_date = INT32_MIN;

/// `unix_seconds` as AppleSingle's date, or apple_single_unknown_date
/// where it does not fit.
[[nodiscard]] std::int32_t apple_single_date(std::int64_t unix_seconds);

/// The bytes of a version 2 AppleSingle file in front of its forks: the
/// header, the table (real name, file dates, ProDOS file info, resource
/// fork when there is one, data fork last), and the name, dates and info.
/// The resource fork's bytes follow them, then the data fork's, whose
/// length, `data_length` here, apple_single_data_length_at says where to
/// mend once it is known.
[[nodiscard]] std::vector<std::uint8_t> apple_single_prefix(const apple_single_file& file, std::uint32_t data_length);

/// Where, in the file, the data fork's bytes start.
[[nodiscard]] std::int64_t apple_single_data_at(const apple_single_file& file);

/// Where, in the file, the data fork's length stands (4 bytes, big-endian).
[[nodiscard]] std::int64_t apple_single_data_length_at(const apple_single_file& file);

/// The data fork's length as the table holds it.
[[nodiscard]] std::vector<std::uint8_t> apple_single_length_field(std::uint32_t length);
