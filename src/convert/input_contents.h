// Examining an input: the one place that knows the framings, choosing the
// reader (the DOS 3.3 header, AppleSingle, the whole file) that fills the
// record of what it holds from a byte source.
#pragma once

#include <cstdint>

#include "convert/bytes.h"
#include "convert/contents.h"

/// Fills `contents` from `input`, open and `file_length` bytes long, through
/// the reader that `asked` and the file's own first bytes call for. The read
/// position is left anywhere.
[[nodiscard]] examine_status read_input_contents(byte_source& input, std::int64_t file_length, framing asked,
                                                 input_contents& contents, refused_input& refused);
