/*
 * Checks two small text readers: one finds a file's type, aux type and access in a list of
 * name=fields lines, the other finds the load address in an assembler listing. Both are given
 * whole texts in memory, and an empty optional stands for nothing found.
 */
#include "convert/file_information.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

// A line is read as cadius reads it: each field right after the '=' or a
// comma and right before its '(', of either case, of its own width.
TEST(file_information_for, reads_a_line_as_cadius_does)
{
    struct row {
        const char* text;
        std::optional<std::uint8_t> type;
        std::optional<std::uint16_t> aux;
        std::optional<std::uint8_t> access;
        // Set when a field is there but its value cannot be taken: too few or too many digits, or
        // no closing parenthesis. A field missed because of a space before it leaves this false.
        bool type_width;
        bool aux_width;
    } rows[] = {
        {"HELLO=Type(06),AuxType(0803),Access(E3)\n", 0x06, 0x0803, 0xE3, false, false},
        {"hello=auxtype(2000),TYPE(ff)\r\n", 0xFF, 0x2000, std::nullopt, false, false},
        {"HELLO= Type(06),AuxType(0803)\n", std::nullopt, 0x0803, std::nullopt, false, false},
        {"HELLO=Type(6),AuxType(08030)\n", std::nullopt, std::nullopt, std::nullopt, true, true},
        {"HELLO=Type(06),AuxType(0803\n", 0x06, std::nullopt, std::nullopt, false, true},
        {"# HELLO=Type(04)\nOTHER=Type(04)\nHELLO=Type(06)\nHELLO=Type(FF)\n", 0x06, std::nullopt, std::nullopt,
         false, false},
    };
    for (const row& r : rows) {
        const std::optional<file_information> line = file_information_for(r.text, "HELLO");
        // A line whose fields are all unusable still counts as found; only a missing name gives an
        // empty result.
        ASSERT_TRUE(line) << r.text;
        EXPECT_EQ(line->file_type, r.type) << r.text;
        EXPECT_EQ(line->aux_type, r.aux) << r.text;
        EXPECT_EQ(line->access, r.access) << r.text;
        EXPECT_EQ(line->type_of_another_width, r.type_width) << r.text;
        EXPECT_EQ(line->aux_type_of_another_width, r.aux_width) << r.text;
    }
    // The name must match in full up to the '=', so neither a longer name nor a comment will do.
    EXPECT_FALSE(file_information_for("HELLO.BIN=Type(06)\n# HELLO\n", "HELLO"));
    EXPECT_FALSE(file_information_for("HELLO#060803=Type(06)\n", "HELLO"));
}

// The address of a Merlin 32 listing's first line of object code, and no
// other column's.
TEST(merlin_first_address, takes_the_first_line_with_object_code)
{
    EXPECT_EQ(merlin_first_address("   2 | x | Directive | 0 | 00/8000               |  ORG $0803\n"
                                   "   3 | x | Code      | 2 | 00/0803 : A9 C1       |  LDA #$C1\n"
                                   "   4 | x | Code      | 3 | 00/0805 : 20 ED FD    |  JSR $FDED\n"),
              0x0803);
    EXPECT_EQ(merlin_first_address("| 00/2000 : 4C 00 20 |"), 0x2000);
    EXPECT_FALSE(merlin_first_address("| 00/8000               | * no code\n"));
    // An address counts only with its bank before the slash and at least one byte after the colon.
    EXPECT_FALSE(merlin_first_address("| 00/0803 :  |\n| 0803 : A9 |\n"));
    EXPECT_FALSE(merlin_first_address(""));
}
