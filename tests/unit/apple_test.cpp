/*
 * Runs the apple library's checks of names, copies, Applesoft programs and converted texts against
 * tables of cases set at the edge of each rule. A row pairs an input with the exact result
 * expected, and googletest hands the rows one at a time to the suite's single TEST_P body. For the
 * last three checks the input is a plain struct of facts, so no disk image or file is read, and
 * the result is the list of broken rules. The cases share no mutable state and can run in any
 * order.
 */
#include "apple/apple_ii.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using apple::is_dos_3_3_name;
using apple::is_prodos_name;
using apple::prodos_name_from;

// Stays in the unnamed namespace because applesoft_test.cpp defines a name_case with other
// members; with external linkage the two would clash if linked into one program.
struct name_case {
    std::string name;
    bool prodos;
    bool dos_3_3;
    /// What a ProDOS name made from it looks like.
    std::string made;
};

class name_rules : public testing::TestWithParam<name_case> {};

// Each name goes through both checks and the conversion. The table shows how names are shortened:
// "VERYLONGNAME.BIN" has 16 characters, so its stem loses one and ".BIN" survives, while
// "ADVENTURE.PART12" simply loses its last character. The two blanks in "MY GAME  V2.S" become a
// single dot.
TEST_P(name_rules, take_what_the_apple_ii_takes)
{
    const name_case& c = GetParam();
    EXPECT_EQ(is_prodos_name(c.name), c.prodos) << c.name;
    // The first character decides several rows: '@' ($40) is taken and '?' ($3F), one code lower,
    // is refused.
    EXPECT_EQ(is_dos_3_3_name(c.name), c.dos_3_3) << c.name;
    EXPECT_EQ(prodos_name_from(c.name), c.made) << c.name;
    // Holds for refused names too: even the empty name must come out as something ProDOS takes,
    // here "X".
    EXPECT_TRUE(is_prodos_name(prodos_name_from(c.name))) << c.name;
}

// At each edge of both rules: the length, the first character, and the
// characters between.
INSTANTIATE_TEST_SUITE_P(
    edges, name_rules,
    testing::Values(name_case{"A", true, true, "A"}, name_case{"z9.", true, true, "z9."},
                    name_case{"ADVENTURE.PART1", true, true, "ADVENTURE.PART1"},
                    name_case{"ADVENTURE.PART12", false, true, "ADVENTURE.PART1"},
                    name_case{"VERYLONGNAME.BIN", false, true, "VERYLONGNAM.BIN"},
                    name_case{"MY GAME  V2.S", false, true, "MY.GAME.V2.S"},
                    name_case{"A LONG NAME .BIN", false, true, "A.LONG.NAME.BIN"},
                    name_case{"1HELLO", false, false, "X1HELLO"}, name_case{".HELLO", false, false, "X.HELLO"},
                    name_case{"@HELLO", false, true, "X.HELLO"}, name_case{"?HELLO", false, false, "X.HELLO"},
                    name_case{"HELLO WORLD", false, true, "HELLO.WORLD"}, name_case{"A,B", false, false, "A.B"},
                    name_case{"%41", false, false, "X.41"}, name_case{"", false, false, "X"},
                    name_case{std::string(30, 'N'), false, true, std::string(15, 'N')},
                    name_case{std::string(31, 'N'), false, false, std::string(15, 'N')}));

// A DOS 3.3 name made for +d: the first character is what the rule
// looks at, and commas go.
TEST(dos_3_3_name_from, makes_a_name_dos_3_3_takes)
{
    // A refused first character is kept behind an added X ("1TEXT" gives "X1TEXT"), a comma
    // becomes a dot, and 31 characters are cut to 30. "@NOTES" is already valid and must come back
    // unchanged.
    for (const auto& [name, made] : std::vector<std::pair<std::string, std::string>>{
             {"1TEXT", "X1TEXT"}, {"A1,B", "A1.B"}, {"@NOTES", "@NOTES"}, {"?", "X?"},
             {std::string(31, 'N'), std::string(30, 'N')}}) {
        EXPECT_EQ(apple::dos_3_3_name_from(name), made) << name;
        EXPECT_TRUE(apple::is_dos_3_3_name(apple::dos_3_3_name_from(name))) << name;
    }
}

} // namespace

// The rules a copy breaks, told from its facts alone, at the edges of each.
namespace copies {

using apple::copy_rule;

struct copy_case {
    const char* what;
    apple::copy_facts facts;
    // Compared as a vector, so order and count matter: a rule reported besides the expected one
    // fails the case. Empty means the copy breaks nothing.
    std::vector<copy_rule> broken;
};

/// A BIN of `length` bytes whose aux type, `address`, came from its header.
apple::copy_facts bin(std::uint32_t address, std::int64_t length)
{
    // Fields not set here keep the defaults of copy_facts, so a change to those defaults can
    // change what the cases below expect.
    apple::copy_facts facts;
    facts.name = "HELLO";
    facts.file_type = apple::bin_type;
    facts.aux_type = address;
    facts.aux_from = apple::aux_origin::header;
    facts.length = length;
    return facts;
}

// Takes the facts by value and returns the altered copy, which lets a table row start from bin()
// and state only what differs. Because `change` is auto, each lambda can take its argument as
// auto& without naming the type.
apple::copy_facts with(apple::copy_facts facts, auto change)
{
    change(facts);
    return facts;
}

class copy_rules : public testing::TestWithParam<copy_case> {};

TEST_P(copy_rules, are_broken_exactly_at_their_edges)
{
    const copy_case& c = GetParam();
    EXPECT_EQ(apple::broken_rules(c.facts), c.broken) << c.what;
}

// The last byte of a BIN is at address + length - 1: $0800 + $8E00 - 1 is $95FF and passes, and
// one byte more reaches $9600 and fails. The low range works alike, $0200 + $200 - 1 being $03FF.
// A BIN running past $FFFF is still expected to report one rule, not two.
INSTANTIATE_TEST_SUITE_P(
    edges, copy_rules,
    testing::Values(
        copy_case{"a BIN up to $95FF", bin(0x0800, 0x8E00), {}},
        copy_case{"a BIN one byte into HIMEM", bin(0x0800, 0x8E01), {copy_rule::bin_outside_bload}},
        copy_case{"a BIN from $0200 to $03FF", bin(0x0200, 0x200), {}},
        copy_case{"a BIN one byte into the text page", bin(0x0200, 0x201), {copy_rule::bin_outside_bload}},
        copy_case{"a BIN from $0800", bin(0x0800, 1), {}},
        copy_case{"a BIN ending at $07FF", bin(0x07FF, 1), {copy_rule::bin_outside_bload}},
        copy_case{"a BIN ending at $FFFF", bin(0xF000, 0x1000), {copy_rule::bin_outside_bload}},
        copy_case{"a BIN past $FFFF", bin(0xF000, 0x1001), {copy_rule::bin_outside_bload}},
        copy_case{"a BIN at $0000 the user gave", with(bin(0x0000, 16), [](auto& f) { f.aux_from = apple::aux_origin::option; }),
                  {}},
        copy_case{"a BIN kept whole with no address",
                  with(bin(0x0000, 16), [](auto& f) { f.aux_from = apple::aux_origin::none; }),
                  {copy_rule::bin_without_address}},
        copy_case{"a system program of 40703 bytes",
                  with(bin(0x2000, 0x9EFF), [](auto& f) { f.file_type = apple::sys_type; }), {}},
        copy_case{"a system program of 40704 bytes",
                  with(bin(0x2000, 0x9F00), [](auto& f) { f.file_type = apple::sys_type; }), {copy_rule::sys_too_large}},
        copy_case{"a system program built for $0803",
                  with(bin(0x0803, 16), [](auto& f) {
                      // Replaces the BIN type set by bin(), so that the system program rules apply
                      // instead of the BIN address range.
                      f.file_type = apple::sys_type;
                      f.built_for = 0x0803;
                  }),
                  {copy_rule::sys_built_elsewhere}},
        copy_case{"a copy of 16777215 bytes", with(bin(0x0000, 0xFFFFFF), [](auto& f) {
                      // Takes the copy out of the BIN rules, which a length of $FFFFFF would break
                      // by itself; only the size limit is left to test.
                      f.file_type = 0x00;
                  }),
                  {}},
        copy_case{"a copy of 16777216 bytes", with(bin(0x0000, 0x1000000), [](auto& f) {
                      // $1000000 is the first length that does not fit the three bytes ProDOS
                      // keeps for a file's end.
                      f.file_type = 0x00;
                  }),
                  {copy_rule::too_large_for_prodos}},
        copy_case{"a BAS file not in stored form", with(bin(0x0801, 16), [](auto& f) {
                      f.file_type = apple::basic_type;
                      f.stored_program = false;
                  }),
                  {copy_rule::basic_not_stored}},
        copy_case{"a BAS file stored for $0801 typed at $0000", with(bin(0x0000, 16), [](auto& f) {
                      f.file_type = apple::basic_type;
                      f.stored_program = false;
                      // This flag changes which rule is reported: with stored_program false as in
                      // the case above, basic_stored_elsewhere is expected in place of
                      // basic_not_stored, not next to it.
                      f.stored_for_basic_start = true;
                  }),
                  {copy_rule::basic_stored_elsewhere}},
        copy_case{"a name ProDOS refuses", with(bin(0x0800, 1), [](auto& f) { f.name = "1HELLO"; }),
                  {copy_rule::not_a_prodos_name}}));

} // namespace copies

namespace programs {

using apple::program_rule;

struct program_case {
    const char* what;
    // Filled by position in the table: start address, size, number of lines, then the file type.
    // Rows that give no type rely on its default, while std::nullopt stands for a type that could
    // not be read as hex.
    apple::program_facts facts;
    std::vector<program_rule> broken;
};

class program_rules : public testing::TestWithParam<program_case> {};

TEST_P(program_rules, are_broken_exactly_at_their_edges)
{
    const program_case& c = GetParam();
    EXPECT_EQ(apple::broken_program_rules(c.facts), c.broken) << c.what;
}

// Start plus size is the address just after the program, and here that address must itself be
// below $9600: $95FF passes and $9600 fails, whereas a BIN may fill memory right up to $95FF. At
// $10000 the rule is still past_himem; from $10001 past_ffff takes its place.
INSTANTIATE_TEST_SUITE_P(
    edges, program_rules,
    testing::Values(
        program_case{"a program ending below HIMEM", {0x0801, 0x9600 - 0x0801 - 1, 1}, {}},
        program_case{"a program reaching HIMEM", {0x0801, 0x9600 - 0x0801, 1}, {program_rule::past_himem}},
        program_case{"a program ending at $FFFF", {0x0801, 0x10000 - 0x0801, 1}, {program_rule::past_himem}},
        program_case{"a program past $FFFF", {0x0801, 0x10000 - 0x0801 + 1, 1}, {program_rule::past_ffff}},
        program_case{"no lines", {0x0801, 2, 0}, {program_rule::no_lines}},
        program_case{"typed as a text", {0x0801, 10, 1, 0x04}, {program_rule::not_bas}},
        program_case{"a type that is no hex", {0x0801, 10, 1, std::nullopt}, {program_rule::not_bas}},
        program_case{"stored for $0800", {0x0800, 10, 1}, {program_rule::below_basic_start}},
        program_case{"stored for $4001", {0x4001, 10, 1}, {}}));

} // namespace programs

namespace texts {

using apple::text_rule;

struct text_case {
    const char* what;
    apple::text_facts facts;
    std::vector<text_rule> broken;
};

class broken_text_rules : public testing::TestWithParam<text_case> {};

TEST_P(broken_text_rules, are_broken_as_the_apple_ii_shows_the_text)
{
    const text_case& c = GetParam();
    EXPECT_EQ(apple::broken_text_rules(c.facts), c.broken) << c.what;
}

// Begins with a converted text that breaks no rule, as the "plain ASCII" row confirms with an
// empty change, so a broken rule in another row comes from what its lambda sets.
apple::text_facts text(auto change)
{
    apple::text_facts facts;
    facts.converted = true;
    facts.seven_bit_printable = true;
    change(facts);
    return facts;
}

INSTANTIATE_TEST_SUITE_P(
    edges, broken_text_rules,
    testing::Values(
        text_case{"plain ASCII", text([](auto&) {}), {}},
        text_case{"bytes past ASCII in a PC text", text([](auto& f) { f.high_bytes = true; }),
                  {text_rule::not_seven_bit_ascii}},
        text_case{"a text saved on an Apple II", text([](auto& f) {
                      f.high_bytes = true;
                      // The only difference from the row above, and it turns the expected result
                      // from one broken rule to none: high bytes count against a text only while
                      // this flag is true.
                      f.seven_bit_printable = false;
                  }),
                  {}},
        text_case{"a byte-order mark", text([](auto& f) { f.byte_order_mark = true; }), {text_rule::byte_order_mark}},
        text_case{"a $00 in DOS 3.3 text", text([](auto& f) {
                      f.dos_3_3 = true;
                      f.nul_in_the_copy = true;
                  }),
                  {text_rule::nul_in_dos_3_3_text}},
        text_case{"a program converted", text([](auto& f) {
                      f.program = true;
                      // High bytes alone would give not_seven_bit_ascii, as an earlier row shows.
                      // For a program only program_not_text is expected, so that finding must
                      // suppress the other.
                      f.high_bytes = true;
                  }),
                  {text_rule::program_not_text}},
        text_case{"16777216 bytes converted", text([](auto& f) { f.written = 0x1000000; }),
                  {text_rule::too_large_for_prodos}},
        text_case{"16777215 bytes converted", text([](auto& f) { f.written = 0xFFFFFF; }), {}}));

} // namespace texts
