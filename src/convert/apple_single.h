// AppleSingle, the wrapper cc65 writes around an Apple II program by
// default: a header, a table of entries (id, offset, length; all fields
// big-endian), and the entries themselves. The tool uses three of them:
// the data fork (1), the resource fork (2) and the ProDOS file info (11:
// access, file type, aux type).
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

/// Where one entry's bytes stand in the file; length 0 when it is absent.
struct apple_single_entry {
    std::int64_t offset = 0;
    std::int64_t length = 0;
};

/// What an AppleSingle file carries that the tool uses.
struct apple_single {
    apple_single_entry data_fork;
    apple_single_entry resource_fork;
    bool has_prodos_info = false;
    /// The low byte of the file type and the low 16 bits of the aux type,
    /// as a tag holds them.
    std::uint8_t file_type = 0;
    std::uint16_t aux_type = 0;
};

/// How reading the wrapper ended.
enum class apple_single_status {
    not_apple_single, ///< any other file: it is what it is
    found,            ///< `found` is filled
    damaged,          ///< recognised, but an entry the tool uses does not fit; `problem` says which
    read_failed       ///< the input could not be read; errno says why
};

/// Reads the wrapper from the start of `input`, whose size is `file_length`.
/// A file is AppleSingle when it is at least 38 bytes long, starts with the
/// magic 00 05 16 00 and version 1 or 2, counts one entry or more, and its
/// entry table fits in it. The read position is left anywhere.
[[nodiscard]] apple_single_status read_apple_single(platform::file& input, std::int64_t file_length,
                                                    apple_single& found, std::string& problem);
