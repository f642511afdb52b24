// Fuzzes the Applesoft tokenizer: any bytes as a listing, read from memory
// a few at a time, with a start taken from the first two. It must not
// crash or read outside the bytes, its findings stay bounded, and what it
// lays out is a stored program that chains from that start.
#include <cstdint>

#include "convert/applesoft.h"
#include "common/memory_bytes.h"
#include "convert/bytes.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    const auto start = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    memory_source input({data + 2, size - 2}, 1 + size % 17);
    applesoft_program program;
    require(read_applesoft_listing(input, static_cast<std::int64_t>(size - 2), start, program) == transfer_status::ok,
            "a listing in memory is read");
    require(program.findings.size() <= most_findings, "the findings kept stay bounded");
    require(program.size >= 2 && program.size <= 5 + static_cast<std::int64_t>(size) * 3,
            "the program is no larger than its lines allow");
    require(program.stored.empty() == (start + program.size > 0x10000), "only a program past $FFFF is not laid out");
    require(program.stored.empty() || static_cast<std::int64_t>(program.stored.size()) == program.size,
            "the program laid out is as long as counted");
    require(program.stored.empty() || is_stored_applesoft(program.stored, start),
            "the program laid out chains from its start to its end link");
    return 0;
}
