// Fuzzes the AppleSingle reader: any bytes, as a file. It must not crash or
// read outside the file, and what it accepts must lie inside the file.
#include <cstdint>
#include <string>

#include "convert/apple_single.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

namespace {

bool inside(const apple_single_entry& entry, std::int64_t size)
{
    return entry.offset >= 0 && entry.length >= 0 && entry.offset + entry.length <= size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string name = "fuzz-apple-single-input";
    stage(name, data, size);
    platform::file input;
    require(platform::open_for_reading(name, input) == 0, "input opened");
    apple_single found;
    std::string problem;
    auto length = static_cast<std::int64_t>(size);
    apple_single_status status = read_apple_single(input, length, found, problem);
    require(status != apple_single_status::read_failed, "a readable file is read");
    if (status == apple_single_status::found) {
        require(size >= 38, "only a file of 38 bytes or more is AppleSingle");
        require(inside(found.data_fork, length) && inside(found.resource_fork, length), "the forks lie in the file");
    }
    require((status == apple_single_status::damaged) == !problem.empty(), "a damaged file says why");
    (void)input.close();
    (void)platform::remove_file(name);
    return 0;
}
