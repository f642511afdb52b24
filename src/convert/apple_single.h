// AppleSingle, the wrapper cc65 writes around an Apple II program by
// default: a header, a table of entries (id, offset, length; all fields
// big-endian), and the entries themselves. The tool uses three of them:
// the data fork (1), the resource fork (2) and the ProDOS file info (11:
// access, file type, aux type).
#pragma once

#include <cstdint>
#include <span>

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
