// Fuzzes the Applesoft tokenizer and the check of what the ROM stops on:
// any bytes as a listing, read from memory a few at a time, with a start
// taken from the first two. Neither may crash or read outside the bytes,
// the findings stay bounded, what the tokenizer lays out is a stored
// program that chains from that start, and every fault the check finds
// lies inside its line; the loads a program makes are read from it, each
// naming a file. The checks also take the bytes themselves as a stored
// program, as they would any.
#include <cstdint>
#include <span>
#include <string>

#include "apple/applesoft_run.h"
#include "apple/program_loads.h"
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

void check_loads(std::span<const std::uint8_t> stored)
{
    const apple::program_loads found = apple::read_program_loads(stored);
    require(found.memory.end <= 0x10000 && found.memory.end >= found.memory.start, "the program lies in memory");
    for (const apple::dos_load& load : found.loads) {
        require(!load.name.empty() && load.name.find('/') == std::string::npos, "a load names a file here");
        require(!load.address || *load.address < 0x10000, "a load's address lies in memory");
        for (std::uint32_t type : {0x04u, 0x06u, 0xFCu, 0xFFu})
            for (const apple::load_finding& finding :
                 apple::broken_load_rules(load, found.memory, {type, 0x0803, 1 + stored.size()}))
                require(finding.first <= finding.last && finding.last < 0x10000 &&
                            finding.covered_first <= finding.covered_last,
                        "a finding's ranges lie in memory, in order");
    }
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
    check_loads(program.stored);
    check_loads({data, size});
    return 0;
}
