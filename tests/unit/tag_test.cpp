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

INSTANTIATE_TEST_SUITE_P(names, has_attribute_tag_test,
                         testing::Values(tag_case{"HELLO#060803", true}, tag_case{"#123456", true},
                                         tag_case{"A#B#GGGGGG", true}, tag_case{"sub/X#zzzzzz", true},
                                         tag_case{"HELLO#0608", false}, tag_case{"HELLO#06080301", false},
                                         tag_case{"HELLO", false}, tag_case{"dir#060803/HELLO", false},
                                         tag_case{"HELLO#06080#", false}, tag_case{"", false},
                                         tag_case{"#", false}));

TEST(append_attribute_tag, appends_hash_type_and_aux_type_keeping_the_name)
{
    std::string name = "Hello.Bin";
    append_attribute_tag(name, "06", "0803");
    EXPECT_EQ(name, "Hello.Bin#060803");
    EXPECT_TRUE(has_attribute_tag(name));
}

TEST(append_attribute_tag, long_names_are_never_cut)
{
    std::string name(300, 'n');
    append_attribute_tag(name, "ff", "2000");
    EXPECT_EQ(name, std::string(300, 'n') + "#ff2000");
}

} // namespace
