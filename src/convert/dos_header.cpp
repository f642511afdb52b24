// Reading the DOS 3.3 binary header, and telling from its length field
// whether the file is what it seems: one program behind one header.
#include "convert/dos_header.h"

#include <array>

#include "apple/apple_ii.h"
#include "convert/transfer.h"

namespace {

/// More headers than any real file of segments has; the walk stops there.
constexpr int most_segments = 1024;

std::uint16_t little_endian_16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

/// The number of segments in a file that is a run of them, each behind a
/// header of its own (dasm -f2), the last ending exactly at the end of the
/// file; 0 when the file is not such a run. A later segment may not be
/// empty: zeros padding a file to a sector would pass for empty segments.
/// Their bytes all load into the Apple II's 64 KiB, so a walk that has
/// passed that many is no run of segments, however large the file.
int count_segments(byte_source& input, std::int64_t file_length, std::uint16_t first_length)
{
    std::int64_t offset = dos_header_length + first_length;
    std::int64_t loaded = first_length;
    int count = 1;
    while (offset < file_length && count < most_segments) {
        if (loaded > apple::memory_end)
            return 0;
        std::array<std::uint8_t, 4> header{};
        if (offset + dos_header_length > file_length || read_at(input, offset, header) != transfer_status::ok)
            return 0;
        std::uint16_t length = little_endian_16(&header[2]);
        if (length == 0)
            return 0;
        offset += dos_header_length + length;
        loaded += length;
        ++count;
    }
    return offset == file_length && count > 1 ? count : 0;
}

/// What a header whose length field gives `stated` bytes says of the
/// file, in `contents`: a run of segments, or a length that disagrees (most
/// often: no header at all).
void describe_disagreement(byte_source& input, std::uint16_t stated, input_contents& contents)
{
    contents.segments = count_segments(input, contents.file_length, stated);
    if (contents.segments == 0)
        contents.stated_length = stated;
}

} // namespace

void read_dos_header(byte_source& input, std::span<const std::uint8_t> head, input_contents& contents)
{
    const std::int64_t present = contents.file_length - dos_header_length;
    contents.content = extent{dos_header_length, present};
    contents.load_address = 0;
    if (present < 1)
        return;
    contents.load_address = little_endian_16(&head[0]);
    std::uint16_t stated = little_endian_16(&head[2]);
    contents.fitting_header = fitting_header(head, contents.file_length);
    if (stated != present)
        describe_disagreement(input, stated, contents);
}

std::optional<std::uint16_t> fitting_header(std::span<const std::uint8_t> head, std::int64_t file_length)
{
    if (head.size() < dos_header_length || little_endian_16(&head[2]) != file_length - dos_header_length)
        return std::nullopt;
    return little_endian_16(&head[0]);
}
