#include "apple/applesoft_run.h"
#include "common/memory_bytes.h"
#include "convert/applesoft.h"

#include <algorithm>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/// Every statement the real ROM was run with, its extra lines and its
/// verdict ("ok", "error 16 SYNTAX, at 3 (in line 2)", "unknown (CALL)"...),
/// one a line, tab-separated.
constexpr const char* rom_verdicts =
#include "applesoft_rom_verdicts.inc"
    ;

struct verdict {
    std::string listing;
    std::string result;
};

std::vector<verdict> verdicts()
{
    std::vector<verdict> all;
    std::istringstream lines(rom_verdicts);
    std::string row;
    while (std::getline(lines, row)) {
        const std::size_t first = row.find('\t');
        const std::size_t second = row.find('\t', first + 1);
        std::string listing = row.substr(0, first) + "\n";
        std::string extras = row.substr(first + 1, second - first - 1);
        for (std::size_t at = 0; !extras.empty(); at = 0) {
            const std::size_t cut = extras.find(" / ");
            listing += extras.substr(at, cut) + "\n";
            extras = cut == std::string::npos ? "" : extras.substr(cut + 3);
        }
        all.push_back({listing, row.substr(second + 1)});
    }
    return all;
}

std::vector<apple::run_fault> faults_of(const std::string& listing)
{
    memory_source input({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()});
    applesoft_program program;
    EXPECT_EQ(read_applesoft_listing(input, static_cast<std::int64_t>(listing.size()), applesoft_start, program),
              transfer_status::ok);
    return apple::faults_when_run(program.stored);
}

std::string described(const std::vector<apple::run_fault>& faults)
{
    std::string text;
    for (const apple::run_fault& fault : faults)
        text += (fault.kind == apple::run_fault_kind::syntax_error ? "syntax in line " : "undefined in line ") +
                std::to_string(fault.line) + " at " + std::to_string(fault.stop) + " target " +
                std::to_string(fault.target) + "; ";
    return text.empty() ? "nothing" : text;
}

// The ROM's verdict on each statement, held against the check's: a
// SYNTAX ERROR found at the same line and offset, a missing line named,
// and nothing at all for a program that runs, or stops for a reason only
// the run can know (a value out of range, a type, a FOR without NEXT).
TEST(applesoft_run, finds_what_the_rom_stops_on_and_nothing_else)
{
    const std::regex error(R"(error (\d+) [^,]*, at (\d+)(?: \(in line (\d+)\))?)");
    int rows = 0;
    std::vector<std::string> wrong;
    for (const verdict& row : verdicts()) {
        ++rows;
        const std::vector<apple::run_fault> faults = faults_of(row.listing);
        std::smatch found;
        const bool is_error = std::regex_search(row.result, found, error);
        const int code = is_error ? std::stoi(found[1]) : -1;
        const std::uint32_t line = is_error && found[3].matched ? static_cast<std::uint32_t>(std::stoul(found[3])) : 1;
        // A jump the run takes only for some value, or only on an error: the
        // ROM ran these without taking it, and the check names a missing
        // line there all the same.
        const bool jump_by_value = std::regex_search(row.listing, std::regex("ON [^0-9 ]|ONERR GOTO"));
        bool right = faults.empty() ||
                     (jump_by_value && faults.size() == 1 && faults[0].kind == apple::run_fault_kind::undefined_line);
        if (code == 16) {
            // What READ's own list holds, and a string READ's item, are
            // left to the run (a numeric READ's item is checked, as is the
            // body of a DEF that FN calls).
            const bool left_to_the_run = row.listing.find("READ") != std::string::npos;
            right = (faults.empty() && left_to_the_run) ||
                    (faults.size() == 1 && faults[0].kind == apple::run_fault_kind::syntax_error &&
                     faults[0].line == line && faults[0].stop == std::stoul(found[2]));
        } else if (code == 90) {
            // The ROM ran an ON with one value of its selector; a stop further
            // on the line, which the other values meet, is said too.
            const bool stop_for_other_values = jump_by_value && faults.size() == 2 &&
                                               faults[1].kind == apple::run_fault_kind::syntax_error;
            right = (faults.size() == 1 || stop_for_other_values) &&
                    faults[0].kind == apple::run_fault_kind::undefined_line && faults[0].line == line;
        }
        if (!right) {
            std::string listing = row.listing;
            std::replace(listing.begin(), listing.end(), '\n', '|');
            wrong.push_back(listing + " ROM: " + row.result + "; check: " + described(faults));
        }
    }
    for (const std::string& each : wrong)
        ADD_FAILURE() << each;
    EXPECT_GT(rows, 700);
}

} // namespace
