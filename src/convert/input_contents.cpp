// Choosing the reader for an input: the one place that knows the framings.
#include "convert/input_contents.h"

#include "convert/apple_single.h"
#include "convert/dos_header.h"
#include "convert/whole_file.h"

examine_status read_input_contents(platform::file& input, std::int64_t file_length, framing asked,
                                   input_contents& contents, std::string& problem)
{
    contents = input_contents{};
    contents.file_length = file_length;
    if (asked != framing::whole_file)
        if (std::optional<examine_status> wrapped = read_apple_single(input, contents, problem))
            return *wrapped;
    if (asked == framing::dos_header)
        return read_dos_header(input, contents, problem);
    read_whole_file(contents);
    return examine_status::ok;
}
