/*
 * Runs names through the ProDOS and DOS 3.3 rules and through the functions that make an
 * acceptable name out of another. A table drives one parameterised test, which asks both checks
 * about a name and then compares the name made for ProDOS. A second test does the same for DOS 3.3
 * from a list of its own. In both, the made name goes back through the matching check, so the
 * maker and the rule cannot drift apart.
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

struct name_case {
    std::string name;
    bool prodos;
    bool dos_3_3;
    /// What a ProDOS name made from it looks like.
    std::string made;
};

class name_rules : public testing::TestWithParam<name_case> {};

TEST_P(name_rules, take_what_the_apple_ii_takes)
{
    const name_case& c = GetParam();
    EXPECT_EQ(is_prodos_name(c.name), c.prodos) << c.name;
    EXPECT_EQ(is_dos_3_3_name(c.name), c.dos_3_3) << c.name;
    // A name ProDOS already takes comes back unchanged. One too long may lose letters before its
    // suffix: VERYLONGNAME.BIN has 16 characters and becomes VERYLONGNAM.BIN, with 15.
    EXPECT_EQ(prodos_name_from(c.name), c.made) << c.name;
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
    // A refused first character gets an X in front, so ? becomes X?, while @ is allowed and stays;
    // 31 letters are cut to 30.
    for (const auto& [name, made] : std::vector<std::pair<std::string, std::string>>{
             {"1TEXT", "X1TEXT"}, {"A1,B", "A1.B"}, {"@NOTES", "@NOTES"}, {"?", "X?"},
             {std::string(31, 'N'), std::string(30, 'N')}}) {
        EXPECT_EQ(apple::dos_3_3_name_from(name), made) << name;
        EXPECT_TRUE(apple::is_dos_3_3_name(apple::dos_3_3_name_from(name))) << name;
    }
}

} // namespace
