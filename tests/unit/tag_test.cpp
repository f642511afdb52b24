/*
 * Checks the name tag and the hex text it is built from: recognising a tag, appending one,
 * formatting a number and reading one back. The functions are tried one by one with tables of
 * inputs, and the append test also asks the recogniser to accept each name it made.
 */
#include "convert/tag.h"

#include <gtest/gtest.h>

namespace {

struct tag_case {
    const char* name;
    bool tagged;
};

class has_attribute_tag_test : public testing::TestWithParam<tag_case> {};

TEST_P(has_attribute_tag_test, six_characters_after_the_last_hash)
{
    EXPECT_EQ(has_attribute_tag(GetParam().name), GetParam().tagged) << GetParam().name;
}

// The count runs from the last hash to the end of the string, whatever the characters are: GGGGGG
// passes, while dir#060803/HELLO fails because twelve characters follow its hash.
INSTANTIATE_TEST_SUITE_P(names, has_attribute_tag_test,
                         testing::Values(tag_case{"HELLO#060803", true}, tag_case{"#123456", true},
                                         tag_case{"A#B#GGGGGG", true}, tag_case{"sub/X#zzzzzz", true},
                                         tag_case{"HELLO#0608", false}, tag_case{"HELLO#06080301", false},
                                         tag_case{"HELLO", false}, tag_case{"dir#060803/HELLO", false},
                                         tag_case{"HELLO#06080#", false}, tag_case{"", false},
                                         tag_case{"#", false}));

TEST(append_attribute_tag, appends_hash_type_and_aux_type_keeping_the_name)
{
    // A short or partial tag already in the name is kept, a long name is not cut, and an empty
    // name becomes the tag alone.
    struct {
        std::string name;
        const char* file_type;
        const char* aux_type;
        std::string tagged;
    } cases[] = {
        {"Hello.Bin", "06", "0803", "Hello.Bin#060803"},
        {"HELLO#0608", "06", "0803", "HELLO#0608#060803"},
        {std::string(300, 'n'), "ff", "2000", std::string(300, 'n') + "#ff2000"},
        {"", "f2", "0000", "#f20000"},
    };
    for (auto& c : cases) {
        std::string name = c.name;
        append_attribute_tag(name, c.file_type, c.aux_type);
        EXPECT_EQ(name, c.tagged);
        EXPECT_TRUE(has_attribute_tag(name)) << name;
    }
}

TEST(type_text, lowercase_hex_of_the_low_digits_with_leading_zeros)
{
    struct {
        // Digits above the requested count are dropped: 0x12F1 with 2 digits gives f1.
        std::uint32_t value;
        std::size_t digits;
        const char* text;
    } cases[] = {{0x0803, 4, "0803"}, {0x2000, 4, "2000"}, {0xFFFF, 4, "ffff"}, {0x0000, 4, "0000"},
                 {0xABCD, 4, "abcd"}, {0x06, 2, "06"}, {0xF1, 2, "f1"}, {0x12F1, 2, "f1"}, {0xABCD4000, 4, "4000"}};
    for (const auto& c : cases)
        EXPECT_EQ(type_text(c.value, c.digits), c.text) << c.value;
}

TEST(hex_value, reads_hex_digits_alone)
{
    EXPECT_EQ(hex_value("0803"), 0x0803u);
    EXPECT_EQ(hex_value("09af"), 0x09AFu);
    EXPECT_EQ(hex_value("FfA0"), 0xFFA0u);
    // The single characters after 0 are the neighbours of the digit and letter ranges, which a
    // wrong bound would let in. Nine digits need more than 32 bits.
    for (const char* not_hex : {"", "0g", "0G", "0/", "0:", "0@", "0`", "v2.bin", "123456789"})
        EXPECT_FALSE(hex_value(not_hex)) << not_hex;
}

} // namespace
