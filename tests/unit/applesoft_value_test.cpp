#include "apple/applesoft_value.h"
#include "common/memory_bytes.h"
#include "convert/applesoft.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

/// The expression as the Apple II stores it: tokenized in a PRINT line,
/// the line's first byte (PRINT) and its end left out.
std::vector<std::uint8_t> stored(const std::string& expression)
{
    const std::string listing = "1 PRINT " + expression + "\n";
    memory_source input({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()});
    applesoft_program program;
    EXPECT_EQ(read_applesoft_listing(input, static_cast<std::int64_t>(listing.size()), applesoft_start, program),
              transfer_status::ok);
    // Link, number, PRINT; then the body to its $00.
    std::vector<std::uint8_t> body(program.stored.begin() + 5, program.stored.end());
    body.resize(body.size() - 3);
    return body;
}

struct truth_case {
    const char* expression;
    apple::truth expected;
};

// Each operator, its precedence, and what the ROM's rounding or its errors
// leave unsure; an IF's verdict on each.
TEST(value_of_constants, tells_a_condition_true_or_false_only_when_sure)
{
    using apple::truth;
    const truth_case cases[] = {
        {"0", truth::is_false}, {"1", truth::is_true}, {"-0", truth::is_false}, {".", truth::is_false},
        {"0=0", truth::is_true}, {"1=0", truth::is_false}, {"0<>0", truth::is_false}, {"1<=>2", truth::is_true},
        {"3>2>1", truth::is_false}, {"1<2<3", truth::is_true}, {"0 OR 1", truth::is_true},
        {"0 AND 0 OR 1", truth::is_true}, {"1 OR 0 AND 0", truth::is_true}, {"1 AND 0", truth::is_false},
        {"NOT 0", truth::is_true}, {"NOT 1+1", truth::is_true}, {"NOT 0-1", truth::is_false},
        {"-NOT 0", truth::is_true}, {"0+1", truth::is_true}, {"2-2", truth::is_false}, {"3*0", truth::is_false},
        {"6/3-2", truth::is_false}, {"10-2-3=5", truth::is_true}, {"12/2/3=2", truth::is_true},
        {"1+2*3=7", truth::is_true}, {"(1)", truth::is_true}, {"((0))", truth::is_false},
        {"1E2=100", truth::is_true}, {"1.5E1=15", truth::is_true}, {"1.0=1", truth::is_true},
        {".5", truth::is_true}, {"1.5-1.5", truth::unsure}, {"1/3*3=1", truth::unsure},
        {"2^3=8", truth::unsure}, {"-2^2", truth::is_true},
        // Read as 0 by the ROM, or too small to be sure it is not.
        {".0000000000000000000000000000000000000000001", truth::unsure},
        // The run stops first: DIVISION BY ZERO, OVERFLOW, ILLEGAL QUANTITY.
        {"1/0", truth::unsure}, {"0 AND 1/0", truth::unsure}, {"1E39", truth::unsure}, {"1E38", truth::is_true},
        {"(-8)^.5", truth::unsure},
        // A cancellation that the ROM's 32 bits may not survive.
        {"1E10+1-1E10", truth::unsure}, {"12345678901-12345678900", truth::unsure},
    };
    for (const truth_case& each : cases) {
        const apple::constant_value value = apple::value_of_constants(stored(each.expression));
        EXPECT_EQ(apple::truth_of(value), each.expected) << each.expression;
    }
}

TEST(value_of_constants, leaves_names_strings_and_functions_to_the_run)
{
    for (const char* expression : {"A", "0+A", "A=0", "\"A\"", "INT(1)", "FN A(1)", "1+PEEK(0)", "NOT B"})
        EXPECT_EQ(apple::value_of_constants(stored(expression)).kind, apple::constant_kind::not_constant)
            << expression;
}

struct selector_case {
    const char* expression;
    std::optional<std::uint32_t> expected;
};

// ON takes the whole part; one that rounding may move, or below 0, is unsure.
TEST(value_of_constants, gives_a_selector_s_whole_part_when_sure)
{
    const selector_case cases[] = {
        {"1+1", 2}, {"(1)", 1}, {"1.5", 1}, {"0", 0}, {"7/2", 3}, {"256", 256}, {"1.9999999999", std::nullopt},
        {"2.0000000001", std::nullopt}, {"-1", std::nullopt}, {"1/0", std::nullopt}, {"A", std::nullopt},
    };
    for (const selector_case& each : cases)
        EXPECT_EQ(apple::whole_part_of(apple::value_of_constants(stored(each.expression))), each.expected)
            << each.expression;
}

} // namespace
