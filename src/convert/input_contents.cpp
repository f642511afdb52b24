// Choosing the reader for an input: the one place that knows the framings.
#include "convert/input_contents.h"

#include <array>
#include <span>

#include "convert/apple_single.h"
#include "convert/dos_header.h"
#include "convert/transfer.h"
#include "convert/whole_file.h"

examine_status read_input_contents(byte_source& input, std::int64_t file_length, framing asked,
                                   input_contents& contents, refused_input& refused)
{
    contents = input_contents{};
    contents.file_length = file_length;
    // The first bytes, read once for every reader that looks at them: as
    // many as an AppleSingle header, or the whole of a file too short for
    // that (it may still start like one, cut short, whatever the framing
    // asked); of a file kept whole, the DOS header it may start with.
    std::array<std::uint8_t, apple_single_header_length> room{};
    std::size_t wanted = 0;
    if (asked != framing::whole_file && file_length >= apple_single_header_length)
        wanted = room.size();
    else if (asked != framing::whole_file && file_length > dos_header_length)
        wanted = static_cast<std::size_t>(file_length);
    else if (asked == framing::whole_file && file_length > dos_header_length)
        wanted = dos_header_length;
    std::span<std::uint8_t> head(room.data(), wanted);
    if (transfer_status status = wanted == 0 ? transfer_status::ok : read_at(input, 0, head);
        status != transfer_status::ok) {
        if (status == transfer_status::read_failed)
            return examine_status::read_failed;
        refused = refused_input{refusal::input_changed, 0};
        return examine_status::refused;
    }
    if (asked != framing::whole_file)
        if (std::optional<examine_status> wrapped = read_apple_single(input, head, contents, refused))
            return *wrapped;
    if (asked == framing::dos_header)
        return read_dos_header(input, head, contents);
    read_whole_file(contents);
    if (asked == framing::whole_file)
        contents.fitting_header = fitting_header(head, file_length);
    return examine_status::ok;
}
