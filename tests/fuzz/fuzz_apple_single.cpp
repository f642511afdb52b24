// Fuzzes the AppleSingle reader through the examination: any bytes, read
// from memory a few at a time as a file may give them. It must not crash or
// read outside the bytes, and what it accepts must lie inside them.
#include <cstdint>
#include <string>

#include "convert/input_contents.h"
#include "common/memory_bytes.h"
#include "convert/bytes.h"
#include "fuzz/fuzz_support.h"

namespace {

bool inside(const extent& part, std::int64_t size)
{
    return part.offset >= 0 && part.length >= 0 && part.offset + part.length <= size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto length = static_cast<std::int64_t>(size);
    for (framing asked : {framing::dos_header, framing::headerless}) {
        memory_source input({data, size}, 1 + size % 13);
        input_contents contents;
        refused_input refused;
        examine_status status = read_input_contents(input, length, asked, contents, refused);
        require(status != examine_status::read_failed, "a readable file is read");
        if (status != examine_status::ok)
            continue;
        require(contents.file_length == length, "the record keeps the measured length");
        bool wrapped = contents.apple_single;
        require(!wrapped || size >= 26, "only a file of 26 bytes or more is AppleSingle");
        require(wrapped || contents.content.offset + contents.content.length == length, "a plain content ends the file");
        require(!wrapped || (inside(contents.content, length) && inside(contents.resource_fork, length)),
                "the forks lie in the file");
        require(contents.file_type.has_value() == contents.aux_type.has_value(), "types come as a pair");
        require(!(contents.load_address && contents.file_type), "a file has a header or states its type, not both");
    }
    return 0;
}
