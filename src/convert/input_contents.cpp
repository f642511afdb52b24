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
    // asked).
    std::array<std::uint8_t, apple_single_header_length> room{};
    std::size_t wanted = 0;
    if (file_length >= apple_single_header_length)
        wanted = room.size();
    else if (file_length > dos_header_length)
        wanted = static_cast<std::size_t>(file_length);
    std::span<std::uint8_t> head(room.data(), wanted);
    transfer_status status = transfer_status::ok;
    if (asked == framing::whole_file && wanted > 0) {
        // Of a file kept whole the first bytes only tell what it is; one
        // that ends early is left for the copy to find changed.
        std::int64_t got = input.seek_to(0) == 0 ? read_up_to(input, head) : -1;
        if (got < 0)
            status = transfer_status::read_failed;
        else
            head = head.first(static_cast<std::size_t>(got));
    } else if (wanted > 0) {
        status = read_at(input, 0, head);
    }
    if (status != transfer_status::ok) {
        if (status == transfer_status::read_failed)
            return examine_status::read_failed;
        refused = refused_input{refusal::input_changed, 0};
        return examine_status::refused;
    }
    if (asked != framing::whole_file) {
        switch (read_apple_single(input, head, contents, refused)) {
        case apple_single_status::not_apple_single:
            break;
        case apple_single_status::ok:
            return examine_status::ok;
        case apple_single_status::refused:
            return examine_status::refused;
        case apple_single_status::read_failed:
            return examine_status::read_failed;
        }
    }
    if (asked == framing::dos_header) {
        read_dos_header(input, head, contents);
        return examine_status::ok;
    }
    read_whole_file(contents);
    // What the file is when it is not read as that: a program behind its
    // header, or a wrapper kept whole.
    contents.fitting_header = fitting_header(head, file_length);
    if (asked == framing::whole_file) {
        input_contents wrapped;
        wrapped.file_length = file_length;
        refused_input ignored;
        if (read_apple_single(input, head, wrapped, ignored) == apple_single_status::ok)
            contents.kept_wrapper = file_length - wrapped.content.length;
    }
    return examine_status::ok;
}
