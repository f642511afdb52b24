// Fuzzes the AppleSingle reader through the examination: any bytes, as a
// file. It must not crash or read outside the file, and what it accepts
// must lie inside the file.
#include <cstdint>
#include <string>

#include "convert/input_contents.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

bool inside(const extent& part, std::int64_t size)
{
    return part.offset >= 0 && part.length >= 0 && part.offset + part.length <= size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name = "fuzz-apple-single-input";
    stage(name, data, size);
    platform::file input;
    require(platform::open_for_reading(name, input) == 0, "input opened");
    auto length = static_cast<std::int64_t>(size);
    for (framing asked : {framing::dos_header, framing::headerless}) {
        input_contents contents;
        std::string problem;
        examine_status status = read_input_contents(input, length, asked, contents, problem);
        require(status != examine_status::read_failed, "a readable file is read");
        require((status == examine_status::refused) == !problem.empty(), "a refused file says why");
        if (status != examine_status::ok)
            continue;
        require(contents.file_length == length, "the record keeps the measured length");
        bool wrapped = contents.notice.starts_with("AppleSingle");
        require(!wrapped || size >= 26, "only a file of 26 bytes or more is AppleSingle");
        require(wrapped || contents.content.offset + contents.content.length == length, "a plain content ends the file");
        require(!wrapped || (inside(contents.content, length) && inside(contents.resource_fork, length)),
                "the forks lie in the file");
        require(contents.file_type.has_value() == contents.aux_type.has_value(), "types come as a pair");
        require(!(contents.load_address && contents.file_type), "a file has a header or states its type, not both");
    }
    (void)input.close();
    (void)platform::remove_file(name);
    return 0;
}
