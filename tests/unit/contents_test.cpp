#include "convert/input_contents.h"

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "convert/transfer.h"
#include "test_files.h"

namespace {

/// An AppleSingle file: `entries` as (id, bytes), laid out in that order
/// after the table; `count` overrides the entry count.
bytes apple_single(const std::vector<std::pair<std::uint32_t, bytes>>& entries, int count = -1)
{
    auto put_32 = [](bytes& to, std::size_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            to.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    bytes file = {0x00, 0x05, 0x16, 0x00, 0x00, 0x02, 0x00, 0x00};
    file.resize(24);
    std::size_t counted = count < 0 ? entries.size() : static_cast<std::size_t>(count);
    file.push_back(static_cast<std::uint8_t>(counted >> 8));
    file.push_back(static_cast<std::uint8_t>(counted));
    std::size_t offset = 26 + 12 * entries.size();
    for (const auto& [id, data] : entries) {
        put_32(file, id);
        put_32(file, offset);
        put_32(file, data.size());
        offset += data.size();
    }
    for (const auto& entry : entries)
        file.insert(file.end(), entry.second.begin(), entry.second.end());
    return file;
}

/// `file` with the last byte of its magic number set to `last`.
bytes cut_magic(bytes file, std::uint8_t last)
{
    file[3] = last;
    return file;
}

const bytes program = {0xA2, 0xFF, 0x9A, 0x60};
const bytes sys_info = {0x00, 0xC3, 0x00, 0xFF, 0x00, 0x00, 0x20, 0x00};
const bytes bin_info = {0x00, 0xC3, 0x00, 0x06, 0x00, 0x00, 0x08, 0x03};

struct contents_case {
    const char* what;
    bytes file;
    framing asked;
    extent content;
    std::optional<std::uint16_t> load_address;
    std::optional<std::uint8_t> file_type;
    std::optional<std::uint16_t> aux_type;
    /// What the warning starts with; empty: no warning.
    std::string warning;
    extent resource_fork = {};
};

/// read_input_contents over a file holding `file`, measured at `measured`
/// bytes (-1: its own length; more: a file that shrank once measured).
examine_status examine(const bytes& file, framing asked, input_contents& contents, std::string& problem,
                       std::int64_t measured = -1)
{
    scratch_directory scratch;
    platform::file input;
    EXPECT_EQ(platform::open_for_reading(scratch.write("in", file), input), 0);
    return read_input_contents(input, measured < 0 ? static_cast<std::int64_t>(file.size()) : measured, asked,
                               contents, problem);
}

class read_input_contents_test : public testing::TestWithParam<contents_case> {};

TEST_P(read_input_contents_test, fills_the_record_for_each_framing)
{
    const contents_case& c = GetParam();
    input_contents contents;
    std::string problem;
    ASSERT_EQ(examine(c.file, c.asked, contents, problem), examine_status::ok) << c.what << ": " << problem;
    EXPECT_EQ(contents.content.offset, c.content.offset) << c.what;
    EXPECT_EQ(contents.content.length, c.content.length) << c.what;
    EXPECT_EQ(contents.resource_fork.offset, c.resource_fork.offset) << c.what;
    EXPECT_EQ(contents.resource_fork.length, c.resource_fork.length) << c.what;
    EXPECT_EQ(contents.load_address, c.load_address) << c.what;
    EXPECT_EQ(contents.file_type, c.file_type) << c.what;
    EXPECT_EQ(contents.aux_type, c.aux_type) << c.what;
    if (c.warning.empty())
        EXPECT_EQ(contents.warning, "") << c.what;
    else
        EXPECT_EQ(contents.warning.substr(0, c.warning.size()), c.warning) << c.what;
}

bytes joined(std::initializer_list<bytes> parts)
{
    bytes all;
    for (const bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

INSTANTIATE_TEST_SUITE_P(
    dos_header, read_input_contents_test,
    testing::Values(
        contents_case{"a header and one byte", {3, 8, 1, 0, 0x60}, framing::dos_header, {4, 1}, 0x0803, {}, {}, ""},
        contents_case{"the header alone: nothing to copy", {3, 8, 0, 0}, framing::dos_header, {4, 0}, 0, {}, {}, ""},
        contents_case{"an empty file is not read", {}, framing::dos_header, {4, -4}, 0, {}, {}, ""},
        contents_case{"a longer content than the header says is kept whole",
                      joined({{3, 8, 5, 0}, bytes(10, 0xEA)}), framing::dos_header, {4, 10}, 0x0803, {}, {},
                      "the header gives a length of 5 but 10 bytes follow: the file is longer than its header says (padding, "
                      "or data behind the program), and the copy keeps all 10 bytes"},
        contents_case{"a raw binary's code taken for a header", {0xA9, 0xC1, 0xED, 0xFD, 0x60, 0x00},
                      framing::dos_header, {4, 2}, 0xC1A9, {}, {},
                      "the header gives a length of 65005 but 2 bytes follow"},
        contents_case{"one byte where the header says more", {0x00, 0x20, 0x02, 0x00, 0x60}, framing::dos_header,
                      {4, 1}, 0x2000, {}, {}, "the header gives a length of 2 but 1 byte follows"},
        contents_case{"two segments, each behind its own header",
                      {0x00, 0x08, 0x02, 0x00, 0xAA, 0xBB, 0x00, 0x09, 0x01, 0x00, 0xCC}, framing::dos_header,
                      {4, 7}, 0x0800, {}, {},
                      "the file holds 2 segments, each with its own 4-byte header; the copy keeps the later "
                      "headers in the program"},
        contents_case{"zeros padding a file to a sector are no segments", joined({{0, 0x08, 4, 0}, bytes(4, 0xEA),
                      bytes(248, 0)}), framing::dos_header, {4, 252}, 0x0800, {}, {},
                      "the header gives a length of 4 but 252 bytes follow: the file is longer than its header says"},
        contents_case{"a segment that runs past the end is no run of segments",
                      {0x00, 0x08, 0x01, 0x00, 0xAA, 0x00, 0x09, 0x05, 0x00, 0xCC}, framing::dos_header, {4, 6},
                      0x0800, {}, {}, "the header gives a length of 1 but 6 bytes follow: the file is longer"},
        contents_case{"no header asked for", {3, 8, 1, 0, 0x60}, framing::headerless, {0, 5}, {}, {}, {}, ""},
        contents_case{"the whole file asked for", {3, 8, 1, 0, 0x60}, framing::whole_file, {0, 5}, {}, {}, {}, ""}));

INSTANTIATE_TEST_SUITE_P(
    apple_single, read_input_contents_test,
    testing::Values(
        contents_case{"the data fork and the ProDOS type", apple_single({{11, sys_info}, {1, program}}),
                      framing::dos_header, {58, 4}, {}, 0xFF, 0x2000, ""},
        contents_case{"taken off for a text too", apple_single({{11, sys_info}, {1, program}}), framing::headerless,
                      {58, 4}, {}, 0xFF, 0x2000, ""},
        contents_case{"kept whole when asked", apple_single({{11, sys_info}, {1, program}}), framing::whole_file,
                      {0, 62}, {}, {}, {}, ""},
        contents_case{"a resource fork beside", apple_single({{1, program}, {2, {1, 2, 3}}}), framing::dos_header,
                      {50, 4}, {}, {}, {}, "", {54, 3}},
        contents_case{"of a repeated entry the first counts",
                      apple_single({{11, bin_info}, {1, program}, {11, sys_info}, {1, {0x60}}}), framing::dos_header,
                      {82, 4}, {}, 0x06, 0x0803, ""},
        contents_case{"the header alone, no entries: a whole DOS binary at $0500", apple_single({}, 0),
                      framing::dos_header, {4, 22}, 0x0500, {}, {}, ""},
        contents_case{"AppleDouble's magic", cut_magic(apple_single({{1, program}}), 0x07), framing::dos_header,
                      {4, 38}, 0x0500, {}, {}, "the header gives a length of 1814 but 38 bytes follow"}));

struct refused_case {
    const char* what;
    bytes file;
    std::string problem;
    /// The length the file was measured at; -1: its own.
    std::int64_t measured = -1;
};

class refused_test : public testing::TestWithParam<refused_case> {};

TEST_P(refused_test, a_damaged_apple_single_file_says_why)
{
    const refused_case& c = GetParam();
    input_contents contents;
    std::string problem;
    EXPECT_EQ(examine(c.file, framing::dos_header, contents, problem, c.measured), examine_status::refused) << c.what;
    EXPECT_EQ(problem, c.problem) << c.what;
}

bytes cut(bytes file, std::size_t size)
{
    file.resize(size);
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    damaged, refused_test,
    testing::Values(
        refused_case{"two entries counted, one there", apple_single({{1, program}}, 2),
                     "Damaged AppleSingle file: its table of 2 entries reaches past the end of the file"},
        refused_case{"the largest count", apple_single({{1, program}}, 0xFFFF),
                     "Damaged AppleSingle file: its table of 65535 entries reaches past the end of the file"},
        refused_case{"a header with its count and nothing after it", cut(apple_single({{1, program}}), 26),
                     "Damaged AppleSingle file: its table of 1 entries reaches past the end of the file"},
        refused_case{"a fork cut off", cut(apple_single({{1, program}}), 41),
                     "Damaged AppleSingle file: entry 1 reaches past the end of the file"},
        refused_case{"a short file info", apple_single({{11, {0, 0xC3, 0, 0xFF}}, {1, program}}),
                     "Damaged AppleSingle file: its ProDOS file info is shorter than 8 bytes"},
        refused_case{"no entries", apple_single({{1, program}}, 0), "Damaged AppleSingle file: it has no entries"},
        refused_case{"cut off before its count", cut(apple_single({{1, program}}), 20),
                     "Damaged AppleSingle file: it ends before its count of entries"},
        refused_case{"cut off after its version", cut(apple_single({{1, program}}), 8),
                     "Damaged AppleSingle file: it ends before its count of entries"},
        refused_case{"cut off inside version 2", cut(apple_single({{1, program}}), 6),
                     "Damaged AppleSingle file: it ends before its count of entries"},
        refused_case{"cut off inside version 1", bytes{0x00, 0x05, 0x16, 0x00, 0x00, 0x01, 0x00},
                     "Damaged AppleSingle file: it ends before its count of entries"},
        refused_case{"cut off after its magic", cut(apple_single({{1, program}}), 5),
                     "Damaged AppleSingle file: it ends before its count of entries"}));

// Seven bytes that start like AppleSingle but leave its version: a DOS
// binary, as any other file of that length.
TEST(read_input_contents, a_short_file_with_the_magic_but_another_version_is_a_dos_binary)
{
    input_contents contents;
    std::string problem;
    ASSERT_EQ(examine({0x00, 0x05, 0x16, 0x00, 0x00, 0x03, 0x00}, framing::dos_header, contents, problem),
              examine_status::ok);
    EXPECT_EQ(contents.load_address, 0x0500);
}

// A file that ends before the length it was measured at has changed while
// it was read: whatever part of it was being read, the run says so.
const bytes wrapped = apple_single({{1, program}, {11, bin_info}});
const std::int64_t wrapped_length = static_cast<std::int64_t>(wrapped.size());

INSTANTIATE_TEST_SUITE_P(
    shrunk, refused_test,
    testing::Values(refused_case{"in the AppleSingle header", cut(wrapped, 20), std::string(input_changed_problem),
                                 wrapped_length},
                    refused_case{"in a DOS header", {0x00, 0x20}, std::string(input_changed_problem), 20},
                    refused_case{"in the AppleSingle table", cut(wrapped, 30),
                                 "Damaged AppleSingle file: it ended while it was read", wrapped_length},
                    refused_case{"in the ProDOS file info", cut(wrapped, wrapped.size() - 2),
                                 "Damaged AppleSingle file: it ended while it was read", wrapped_length}));

TEST(read_input_contents, sizes_past_4_gib_are_counted_whole)
{
    scratch_directory scratch;
    std::string path = scratch.write("big", {0, 0x20, 0, 0});
    constexpr std::uintmax_t size = (std::uintmax_t{1} << 32) + 5;
    std::filesystem::resize_file(path, size);
    platform::file input;
    ASSERT_EQ(platform::open_for_reading(path, input), 0);
    std::int64_t length = 0;
    ASSERT_EQ(platform::file_length(input, length), 0);
    input_contents contents;
    std::string problem;
    ASSERT_EQ(read_input_contents(input, length, framing::dos_header, contents, problem), examine_status::ok);
    EXPECT_EQ(contents.content.length, static_cast<std::int64_t>(size) - 4);
    EXPECT_EQ(contents.load_address, 0x2000);
}

} // namespace
