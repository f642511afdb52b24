// The DOS 3.3 binary header: four bytes in front of the program, its load
// address and its length, both 16-bit little-endian. ACME's `apple` format
// and dasm's -f2 write it; a raw binary has none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "convert/bytes.h"
#include "convert/contents.h"

/// Size of the header.
inline constexpr std::int64_t dos_header_length = 4;

/// Reads the header, the first bytes of `input` (contents.file_length bytes
/// long), given as `head` (at least the header's four, unless the file is
/// too short to hold a content): the content is everything after it,
/// whatever its length field says, and its load address is the content's.
/// When the length field disagrees with what follows, contents.segments
/// counts the segments of a file that is a run of them, and otherwise
/// contents.stated_length holds the length field; finding that out may
/// read further. A file too short to
/// hold a content gets load address 0 and a content length below 1. A read
/// that fails there only means that the file is no such run.
void read_dos_header(byte_source& input, std::span<const std::uint8_t> head, input_contents& contents);

/// The load address of the DOS 3.3 header that `head` (the first bytes of
/// a file of `file_length` bytes) starts with, when its length field gives
/// exactly the rest of the file; none otherwise.
[[nodiscard]] std::optional<std::uint16_t> fitting_header(std::span<const std::uint8_t> head,
                                                          std::int64_t file_length);
