/*
 * Checks which load commands and how much variable memory are read out of Applesoft programs, and
 * which rules a load then breaks. The first two tests turn a listing into its stored form, read
 * that, and compare the result with a table. The last builds the same structures by hand, so that
 * addresses sit exactly on a border. Its later checks depend on earlier ones, through changed
 * copies of the first command and flags set on the shared memory.
 */
#include "apple/program_loads.h"
#include "common/memory_bytes.h"
#include "convert/applesoft.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

apple::program_loads loads_of(const std::string& listing)
{
    memory_source input({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()});
    applesoft_program program;
    // EXPECT, since a fatal check cannot leave a function that returns a value; after a refused
    // listing the reading still goes on.
    EXPECT_EQ(read_applesoft_listing(input, static_cast<std::int64_t>(listing.size()), applesoft_start, program),
              transfer_status::ok);
    return apple::read_program_loads(program.stored);
}

/// The loads found, as "LINE VERB NAME[@ADDRESS]; ".
std::string described(const apple::program_loads& found)
{
    std::string text;
    for (const apple::dos_load& load : found.loads) {
        text += std::to_string(load.line) + " " + apple::load_verb_name(load.verb) + " " + load.name;
        // Printed in decimal whatever the listing used, so A$2000 and A8192 both show as @8192.
        if (load.address)
            text += "@" + std::to_string(*load.address);
        text += "; ";
    }
    return text;
}

} // namespace

// Which DOS commands name their file in a constant, as the program sends
// them through BASIC.SYSTEM.
TEST(read_program_loads, finds_the_commands_that_name_their_file)
{
    struct row {
        const char* listing;
        // Empty where no load is expected: F$ is known only once the program runs, and A$1FFFF is
        // 131071, past the 65535 a 16-bit address can hold.
        const char* loads;
    } rows[] = {
        {"10 PRINT CHR$(4);\"BRUN HELLO\"\n", "10 BRUN HELLO; "},
        {"10 PRINT CHR$(4)\"BLOAD PIC,A$2000\"\n", "10 BLOAD PIC@8192; "},
        {"10 PRINT CHR$(4);\"BLOAD PIC, A8192\";\n", "10 BLOAD PIC@8192; "},
        {"10 PRINT CHR$(4);\"-MENU\"\n20 PRINT CHR$(4);\"run next\"\n", "10 - MENU; 20 RUN next; "},
        {"10 ? CHR$(4);\"EXEC SCRIPT\":PRINT CHR$(4);\"CHAIN PART2\"\n", "10 EXEC SCRIPT; 10 CHAIN PART2; "},
        // A name set to CHR$(4), wherever the program sets it.
        {"10 GOSUB 100: PRINT D$;\"BRUN X\"\n100 D$ = CHR$(4): RETURN\n", "10 BRUN X; "},
        {"10 IF B THEN PRINT CHR$(4);\"BRUN X\"\n", "10 BRUN X; "},
        // None of these names a file the run can know, or is a command.
        {"10 PRINT CHR$(4);\"BRUN \";F$\n", ""},
        {"10 PRINT \"BRUN X\"\n", ""},
        {"10 PRINT CHR$(5);\"BRUN X\"\n", ""},
        {"10 D$ = CHR$(13): PRINT D$;\"BRUN X\"\n", ""},
        {"10 PRINT CHR$(4);\"CATALOG\"\n", ""},
        {"10 PRINT CHR$(4);\"BRUN /VOL/X\"\n", ""},
        {"10 PRINT CHR$(4);\"BLOAD X,A$1FFFF\"\n", ""},
        {"10 REM PRINT CHR$(4);\"BRUN X\"\n", ""},
    };
    for (const row& r : rows)
        EXPECT_EQ(described(loads_of(r.listing)), r.loads) << r.listing;
}

// Where the program keeps what it has: its names counted as Applesoft tells
// them apart, and nothing that is no variable.
TEST(read_program_loads, counts_what_the_program_keeps)
{
    struct row {
        const char* listing;
        // Two characters and the type tell names apart: LEVEL and LE are one, A%, A and A$ three.
        // DEF FN counts the function and its argument too.
        std::uint32_t simple;
        // Header plus elements, 0 to 10 being 11 of them: 7 + 11 * 5 = 62 for reals, 7 + 11 * 2 =
        // 29 for integers, 7 + 11 * 3 = 40 for strings. A second dimension adds 2 header bytes: 9
        // + 3 * 4 * 5 = 69.
        std::uint32_t arrays;
        bool keeps_string;
    } rows[] = {
        {"10 A=1:B=2\n", 2, 0, false},
        {"10 A%=1:A=2:A$=\"X\"\n", 3, 0, false},
        {"10 LEVEL=1:LE=2\n", 1, 0, false},
        {"10 X=1E5+2.5E-3\n", 1, 0, false},
        {"10 DEF FN F(X)=X*2:Y=FN F(3)\n", 3, 0, false},
        {"10 REM A B C\n20 DATA X,Y\n30 PRINT \"A B\"\n", 0, 0, false},
        {"10 CALL 768,A,B\n20 & Q\n", 0, 0, false},
        {"10 DIM A(10)\n", 0, 62, false},
        {"10 DIM A%(10),B$(10)\n", 0, 29 + 40, false},
        {"10 DIM A(2,3)\n", 0, 69, false},
        {"10 A(3)=1\n", 0, 62, false},
        {"10 DIM A(N)\n", 1, 0, false},
        {"10 D$ = CHR$(4)\n", 1, 0, true},
        {"10 GET K$\n", 1, 0, true},
        {"10 A$=\"HI\"+\"X\":INPUT B$\n", 2, 0, false},
        {"10 PRINT CHR$(4);\"X\"\n", 0, 0, false},
    };
    for (const row& r : rows) {
        const apple::program_memory memory = loads_of(r.listing).memory;
        EXPECT_EQ(memory.simple_variables, r.simple) << r.listing;
        EXPECT_EQ(memory.array_bytes, r.arrays) << r.listing;
        EXPECT_EQ(memory.keeps_built_string, r.keeps_string) << r.listing;
    }
}

// Each rule at its edges: the program's last byte, the first of its
// variables, the string below HIMEM, and the types each command takes.
TEST(broken_load_rules, says_what_a_load_covers_and_what_a_command_refuses)
{
    apple::program_memory memory;
    memory.end = 0x0900;
    memory.simple_variables = 2;
    memory.array_bytes = 62;
    memory.keeps_built_string = true;
    // Without an address of its own, the command loads where the copy says. The last three values
    // are what exists when it runs.
    apple::dos_load brun{10, apple::load_verb::brun, "BRUN X", "X", std::nullopt, 2, 62, true};
    // Whole lists are compared, so an extra rule fails too. `memory` is captured by reference, so
    // flags set later take effect.
    auto rules = [&](const apple::dos_load& load, apple::loaded_copy copy) {
        std::vector<apple::load_rule> found;
        for (const apple::load_finding& finding : apple::broken_load_rules(load, memory, copy))
            found.push_back(finding.rule);
        return found;
    };
    using apple::load_rule;
    using rule_list = std::vector<load_rule>;
    EXPECT_EQ(rules(brun, {0x06, 0x08FF, 1}), rule_list{load_rule::over_program});
    EXPECT_EQ(rules(brun, {0x06, 0x0900, 1}), rule_list{load_rule::over_variables});
    // A simple variable takes 7 bytes: 0x0900 + 2 * 7 = 0x090E, where the arrays start. Their 62
    // bytes reach up to 0x094C, the free address tried next.
    EXPECT_EQ(rules(brun, {0x06, 0x090E, 1}), rule_list{load_rule::over_arrays});
    EXPECT_EQ(rules(brun, {0x06, 0x094C, 0x100}), rule_list{});
    // The last byte below a HIMEM of 0x9600, from where strings grow downwards.
    EXPECT_EQ(rules(brun, {0x06, 0x95FF, 1}), rule_list{load_rule::over_strings});
    EXPECT_EQ(rules(brun, {0x06, 0x6000, 0}), rule_list{});
    apple::dos_load moved = brun;
    moved.address = 0x0801;
    // The address in the command wins over the copy's 0x6000, and 0x0801 lies below the program's
    // end.
    EXPECT_EQ(rules(moved, {0x06, 0x6000, 1}), rule_list{load_rule::over_program});
    // What a BRUN meets is what the program has made by then.
    apple::dos_load early = brun;
    early.simple_variables_by_then = 0;
    early.array_bytes_by_then = 0;
    early.keeps_built_string_by_then = false;
    EXPECT_EQ(rules(early, {0x06, 0x0900, 1}), rule_list{});
    EXPECT_EQ(rules(early, {0x06, 0x95FF, 1}), rule_list{});
    // Once the program moves LOMEM or HIMEM, its variables and strings need not lie at the places
    // worked out above, so the same addresses break nothing.
    memory.moves_lomem = true;
    memory.moves_himem = true;
    EXPECT_EQ(rules(brun, {0x06, 0x0900, 1}), rule_list{});
    EXPECT_EQ(rules(brun, {0x06, 0x95FF, 1}), rule_list{});

    struct typed {
        apple::load_verb verb;
        std::uint32_t type;
        bool refused;
    } types[] = {
        {apple::load_verb::brun, 0x06, false},  {apple::load_verb::brun, 0xFF, false},
        {apple::load_verb::brun, 0x04, true},   {apple::load_verb::brun, 0xFC, true},
        {apple::load_verb::dash, 0xFC, false},  {apple::load_verb::dash, 0x04, false},
        {apple::load_verb::dash, 0xF2, true},   {apple::load_verb::run, 0xFC, false},
        {apple::load_verb::run, 0x06, true},    {apple::load_verb::chain, 0x04, true},
        {apple::load_verb::exec, 0x04, false},  {apple::load_verb::exec, 0xFC, true},
        {apple::load_verb::bload, 0xF2, false},
    };
    for (const typed& t : types) {
        // `early` meets no variables or strings and 0x6000 is clear of the program, which leaves
        // only the type to refuse.
        apple::dos_load load = early;
        load.verb = t.verb;
        EXPECT_EQ(rules(load, {t.type, 0x6000, 1}) == rule_list{load_rule::type_refused}, t.refused)
            << apple::load_verb_name(t.verb) << " of " << t.type;
    }
}
