// Fuzzes the Applesoft tokenizer and the check of what the ROM stops on:
// any bytes as a listing, read from memory a few at a time, with a start
// taken from the first two. Neither may crash or read outside the bytes,
// the findings stay bounded, what the tokenizer lays out is a stored
// program that chains from that start, and every fault the check finds
// lies inside its line. The check also takes the bytes themselves as a
// stored program, as it would any.
#include <cstdint>
#include <span>

#include "apple/applesoft_run.h"
#include "common/memory_bytes.h"
#include "convert/applesoft.h"
#include "convert/bytes.h"
#include "fuzz/fuzz_support.h"

namespace {

void check_faults(std::span<const std::uint8_t> stored)
{
    for (const apple::run_fault& fault : apple::faults_when_run(stored))
        require(fault.body + fault.body_length <= stored.size() && fault.statement <= fault.stop &&
                    fault.stop <= fault.body_length && fault.statement_end <= fault.body_length,
                "a fault lies inside its line");
}

} // namespace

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
    check_faults(program.stored);
    check_faults({data, size});
    return 0;
}
