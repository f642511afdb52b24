#include "common/memory_bytes.h"
#include "convert/applesoft.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test_files.h"

namespace {

/// The program a listing gives, stored from `start`.
applesoft_program program_of(const std::string& listing, std::uint16_t start = applesoft_start)
{
    // At most 5 bytes come per read, so lines, numbers and keywords are split between reads and
    // the reader must carry its state across them.
    memory_source input({reinterpret_cast<const std::uint8_t*>(listing.data()), listing.size()}, 5);
    applesoft_program program;
    EXPECT_EQ(read_applesoft_listing(input, static_cast<std::int64_t>(listing.size()), start, program),
              transfer_status::ok);
    return program;
}

/// The body one numbered line is stored with: its bytes between the line
/// number and the $00 that ends it.
bytes body_of(const std::string& line)
{
    applesoft_program program = program_of(line);
    // The shortest line with a body takes 8 bytes: link 2, number 2, body 1, the ending $00 and
    // the end link of 2. Anything shorter has no body, and below 7 the two offsets would cross.
    if (program.stored.size() < 8)
        return {};
    // Four bytes go in front, the link and the number; three at the back, the line's $00 and the
    // $00 $00 end link. This holds for a program of one line only.
    return bytes(program.stored.begin() + 4, program.stored.end() - 3);
}

std::vector<listing_doubt> doubts_of(const applesoft_program& program)
{
    std::vector<listing_doubt> doubts;
    for (const listing_finding& finding : program.findings)
        doubts.push_back(finding.doubt);
    return doubts;
}

struct line_case {
    std::string line;
    bytes body;
};

class crunched_line : public testing::TestWithParam<line_case> {};

TEST_P(crunched_line, is_stored_as_the_enhanced_iie_stores_it)
{
    EXPECT_EQ(body_of(GetParam().line), GetParam().body) << GetParam().line;
}

/// A stored body listed, each keyword between blanks and everything else as
/// stored; REM and DATA with no blank after them, for what follows them is
/// kept as typed (after REM the rest as it is).
std::string listed(const bytes& body)
{
    std::string text;
    bool rest_as_it_is = false;
    for (std::uint8_t byte : body) {
        if (byte >= 0x80 && !rest_as_it_is) {
            // $B2 is REM and $83 is DATA. A blank added after either would be stored with the
            // text, and the line would not come back the same.
            const bool as_typed_after = byte == 0xB2 || byte == 0x83;
            text += " " + std::string(applesoft_keyword(byte)) + (as_typed_after ? "" : " ");
            // Set by REM and never cleared, since a colon after REM starts no statement. DATA does
            // end at a colon, so in $83 $20 $31 $20 $3A $BA the last byte is still spelled out as
            // PRINT.
            rest_as_it_is = byte == 0xB2;
        } else {
            text.push_back(static_cast<char>(byte));
        }
    }
    return text;
}

// Blanks outside quotes, REM and DATA are dropped, so a line listed with
// blanks around its keywords comes back as it was stored (the long line
// aside: its blanks would take it past 239 characters).
TEST_P(crunched_line, comes_back_as_stored_when_listed_and_typed_again)
{
    const bytes stored = GetParam().body;
    if (stored.size() > 200)
        return;
    // For instance, $81 $49 $D0 $41 $C1 $42 is typed as 10 FOR I = A TO B. The blanks keep
    // neighbours apart: $C5 $4F lists as AT O, where ATO would be stored as A and TO.
    EXPECT_EQ(body_of("10" + listed(stored)), stored) << listed(stored);
}

const std::string long_line = "10 PRINT \"" + std::string(240, 'A') + "\"";

// The ten characters up to and including the opening quote leave 239 - 10 = 229 places for
// letters, so the other letters and the closing quote are lost. PRINT itself takes one stored
// byte.
bytes print_then_229_a()
{
    bytes body = {0xBA, 0x22};
    body.insert(body.end(), 229, 0x41);
    return body;
}

// The lines the ROM itself was run on, and each rule of the scan at its edge.
INSTANTIATE_TEST_SUITE_P(
    rom_lines, crunched_line,
    testing::Values(
        line_case{"10 ?\"HI\";A", {0xBA, 0x22, 0x48, 0x49, 0x22, 0x3B, 0x41}},
        line_case{"10 REM  HELLO : PRINT \"X\"", {0xB2, 0x20, 0x20, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x20, 0x3A, 0x20, 0x50,
                                                 0x52, 0x49, 0x4E, 0x54, 0x20, 0x22, 0x58, 0x22}},
        line_case{"10 REMARK", {0xB2, 0x41, 0x52, 0x4B}},
        line_case{"10 DATA \"A:B\":REM X", {0x83, 0x20, 0x22, 0x41, 0x3A, 0x42, 0x22, 0x3A, 0xB2, 0x20, 0x58}},
        line_case{"10 DATA ?, A B", {0x83, 0x20, 0x3F, 0x2C, 0x20, 0x41, 0x20, 0x42}},
        line_case{"10 DATA  A B , \"C:D\" , E: PRINT", {0x83, 0x20, 0x20, 0x41, 0x20, 0x42, 0x20, 0x2C, 0x20, 0x22, 0x43,
                                                      0x3A, 0x44, 0x22, 0x20, 0x2C, 0x20, 0x45, 0x3A, 0xBA}},
        line_case{"10 A=1:DATA 1 :  ?", {0x41, 0xD0, 0x31, 0x3A, 0x83, 0x20, 0x31, 0x20, 0x3A, 0xBA}},
        line_case{"10 FOR I=A TO B", {0x81, 0x49, 0xD0, 0x41, 0xC1, 0x42}},
        line_case{"10 X=ATO", {0x58, 0xD0, 0x41, 0xC1}},
        line_case{"10 X=A TO", {0x58, 0xD0, 0x41, 0xC1}},
        line_case{"10 X=ATN(1)", {0x58, 0xD0, 0xE1, 0x28, 0x31, 0x29}},
        line_case{"10 X=A TN(1)", {0x58, 0xD0, 0xE1, 0x28, 0x31, 0x29}},
        line_case{"10 AT N", {0xC5, 0x4E}},
        line_case{"10 A T O", {0xC5, 0x4F}},
        line_case{"10 HLIN 1,2 AT 3", {0x8E, 0x31, 0x2C, 0x32, 0xC5, 0x33}},
        line_case{"10 X=SCRN (1,2)", {0x58, 0xD0, 0xD7, 0x31, 0x2C, 0x32, 0x29}},
        line_case{"10 X = SCRN", {0x58, 0xD0, 0x53, 0x43, 0x52, 0x4E}},
        line_case{"10 PRINT TAB(5);SPC( 3)", {0xBA, 0xC0, 0x35, 0x29, 0x3B, 0xC3, 0x33, 0x29}},
        line_case{"10 TAB 5", {0x54, 0x41, 0x42, 0x35}},
        line_case{"10 HIMEM: 16384", {0xA3, 0x31, 0x36, 0x33, 0x38, 0x34}},
        line_case{"10 HIMEM 16384", {0x48, 0x49, 0x4D, 0x45, 0x4D, 0x31, 0x36, 0x33, 0x38, 0x34}},
        line_case{"10 ON ERR GOTO 100", {0xA5, 0xAB, 0x31, 0x30, 0x30}},
        line_case{"10 G O T O 10", {0xAB, 0x31, 0x30}},
        line_case{"10 PR INT", {0xBA}},
        line_case{"10 HGR 2", {0x90}},
        line_case{"10 IF NOT RACE THEN 5", {0xAD, 0x9C, 0xC4, 0x35}},
        line_case{"10 IF A>=B OR A<>B", {0xAD, 0x41, 0xCF, 0xD0, 0x42, 0xCE, 0x41, 0xD1, 0xCF, 0x42}},
        line_case{"10 DEF FN A(X)=X", {0xB8, 0xC2, 0x41, 0x28, 0x58, 0x29, 0xD0, 0x58}},
        line_case{"10 &\"PRINT\" PRINT", {0xAF, 0x22, 0x50, 0x52, 0x49, 0x4E, 0x54, 0x22, 0xBA}},
        line_case{"10 CALL -151", {0x8C, 0xC9, 0x31, 0x35, 0x31}},
        line_case{"10 A$=\"unclosed: PRINT", {0x41, 0x24, 0xD0, 0x22, 0x75, 0x6E, 0x63, 0x6C, 0x6F, 0x73, 0x65, 0x64,
                                            0x3A, 0x20, 0x50, 0x52, 0x49, 0x4E, 0x54}},
        // Keywords inside names, as the ROM stores them.
        line_case{"10 SCORE=1", {0x53, 0x43, 0xCE, 0x45, 0xD0, 0x31}},
        line_case{"10 GRADE=1", {0x88, 0x41, 0x44, 0x45, 0xD0, 0x31}},
        line_case{"10 TOTAL=5", {0xC1, 0x54, 0x41, 0x4C, 0xD0, 0x35}},
        line_case{"10 FORMATION=5", {0x81, 0x4D, 0xC5, 0x49, 0xB4, 0xD0, 0x35}},
        line_case{"10 PREMIUM=1", {0x50, 0xB2, 0x49, 0x55, 0x4D, 0x3D, 0x31}},
        line_case{"10 ADATA=1,2", {0x41, 0x83, 0x3D, 0x31, 0x2C, 0x32}},
        line_case{"10 IF A THEN 20", {0xAD, 0xC5, 0x48, 0x45, 0x4E, 0x32, 0x30}},
        // The enhanced IIe's fold: outside quotes, REM and DATA only.
        line_case{"10 print \"Hi\": rem Hi", {0xBA, 0x22, 0x48, 0x69, 0x22, 0x3A, 0xB2, 0x20, 0x48, 0x69}},
        line_case{"10 data ab,\"cd\":print ef", {0x83, 0x20, 0x61, 0x62, 0x2C, 0x22, 0x63, 0x64, 0x22, 0x3A, 0xBA, 0x45,
                                               0x46}},
        line_case{"10 print \"a\"b;\"c\"~", {0xBA, 0x22, 0x61, 0x22, 0x42, 0x3B, 0x22, 0x63, 0x22, 0xCC}},
        line_case{"10 PRINT {|}", {0xBA, 0x5B, 0x5C, 0x5D}},
        line_case{"10 PRINT 2~3", {0xBA, 0x32, 0xCC, 0x33}},
        // Control characters stay; bit 7 goes; a $00 ends the line.
        line_case{"10 PRINT \"\x07X\"\x07", {0xBA, 0x22, 0x07, 0x58, 0x22, 0x07}},
        line_case{"10 PRINT\x08\x08X", {0xBA, 0x08, 0x08, 0x58}},
        line_case{std::string("10 PRINT \"A\0B", 13), {0xBA, 0x22, 0x41}},
        line_case{"10 \xD0\xD2\xC9\xCE\xD4", {0xBA}},
        // A line past 239 characters is cut there.
        line_case{long_line, print_then_229_a()}));

TEST(read_applesoft_listing, lays_out_the_program_as_save_writes_it)
{
    // The program starts at $0801. Its first line takes 13 bytes, so its link is $080E; the second
    // takes 8, so its link is $0816, where the $00 $00 end link stands. Links and numbers have
    // their low byte first.
    const bytes expected = {0x0E, 0x08, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x22,
                            0x00, 0x16, 0x08, 0x14, 0x00, 0xAB, 0x31, 0x30, 0x00, 0x00, 0x00};
    // Every kind of line end, the last line without one, blank lines.
    for (const char* listing : {"10 PRINT \"HELLO\"\n20 GOTO 10\n", "10 PRINT \"HELLO\"\r\n\r\n20 GOTO 10",
                                "\n10 PRINT \"HELLO\"\r20 GOTO 10\r", "   \n10 PRINT \"HELLO\"\n\n20 GOTO 10\n\n"}) {
        applesoft_program program = program_of(listing);
        EXPECT_EQ(program.stored, expected) << listing;
        EXPECT_TRUE(program.findings.empty()) << listing;
        EXPECT_EQ(program.lines, 2);
        EXPECT_TRUE(is_stored_applesoft(program.stored, applesoft_start));
    }
}

// A line number given again and again fills the line table with lines
// that are lost, and it is squeezed; what is kept must come out whole, the
// numbers of lines put before and after the squeezes among them.
TEST(read_applesoft_listing, a_number_replaced_thousands_of_times_keeps_every_line_right)
{
    // Some 200 bytes lost a line, so that the lost ones pass the 256 KiB
    // that calls for a squeeze several times over.
    const std::string filler(200, 'X');
    std::string listing = "300 END\n";
    for (int i = 0; i < 5000; ++i)
        listing += "10 PRINT \"" + filler + std::to_string(i) + "\"\n";
    listing += "5 HOME\n30 GOTO 10\n";
    applesoft_program program = program_of(listing);
    const std::string last = filler + "4999";
    bytes line_10 = {0xBA, 0x22};
    line_10.insert(line_10.end(), last.begin(), last.end());
    line_10.push_back(0x22);
    bytes expected = {0x07, 0x08, 0x05, 0x00, 0x97, 0x00};
    const std::size_t next = 0x0807 + 5 + line_10.size();
    expected.insert(expected.end(), {static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(next >> 8), 0x0A, 0x00});
    expected.insert(expected.end(), line_10.begin(), line_10.end());
    expected.insert(expected.end(), {0x00, static_cast<std::uint8_t>(next + 8), static_cast<std::uint8_t>((next + 8) >> 8),
                                     0x1E, 0x00, 0xAB, 0x31, 0x30, 0x00, static_cast<std::uint8_t>(next + 14),
                                     static_cast<std::uint8_t>((next + 14) >> 8), 0x2C, 0x01, 0x80, 0x00, 0x00, 0x00});
    EXPECT_EQ(program.stored, expected);
    EXPECT_EQ(program.lines, 4);
}

// A keyword is completed only from the line's own characters: CO at the end
// of line 20 is no COS, whatever line 10 held where it ends.
TEST(read_applesoft_listing, completes_no_keyword_from_the_line_before)
{
    applesoft_program program = program_of("10 PRINT COS(X)\n20 PRINT CO\n");
    EXPECT_EQ(program.stored, (bytes{0x0B, 0x08, 0x0A, 0x00, 0xBA, 0xDE, 0x28, 0x58, 0x29, 0x00, 0x13, 0x08, 0x14, 0x00,
                                     0xBA, 0x43, 0x4F, 0x00, 0x00, 0x00}));
}

// A line ended by a CR that is the last byte of a 64 KiB read block, the
// next block starting with its LF: one line end, and the lines on either
// side stay apart, as text conversion keeps them.
TEST(read_applesoft_listing, a_cr_lf_split_between_read_blocks_ends_one_line)
{
    std::string listing;
    int number = 10;
    while (listing.size() < 65536 - 200) {
        listing += std::to_string(number) + " REM " + std::string(30, 'X') + "\r";
        number += 10;
    }
    std::string last = std::to_string(number) + " REM ";
    listing += last + std::string(65535 - listing.size() - last.size(), 'Y') + "\r";
    ASSERT_EQ(listing.size(), 65536u);
    listing += "\n" + std::to_string(number + 10) + " END\r";
    applesoft_program program = program_of(listing);
    EXPECT_EQ(program.lines, (number - 10) / 10 + 2);
    EXPECT_TRUE(program.findings.empty());
}

TEST(read_applesoft_listing, bases_the_links_at_the_start_given)
{
    applesoft_program program = program_of("10 END\n20 END\n", 0x4001);
    // Each line takes 6 bytes: $4001 + 6 = $4007, then $400D.
    EXPECT_EQ(program.stored, (bytes{0x07, 0x40, 0x0A, 0x00, 0x80, 0x00, 0x0D, 0x40, 0x14, 0x00, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(is_stored_applesoft(program.stored, 0x4001));
    // Links are absolute addresses, so the same bytes are no program at another start.
    EXPECT_FALSE(is_stored_applesoft(program.stored, applesoft_start));
}

struct number_case {
    std::string listing;
    /// The line numbers kept, in order.
    std::vector<std::uint32_t> numbers;
    std::vector<listing_doubt> doubts;
};

class numbered_lines : public testing::TestWithParam<number_case> {};

TEST_P(numbered_lines, are_kept_as_the_apple_ii_keeps_them)
{
    const number_case& c = GetParam();
    applesoft_program program = program_of(c.listing);
    std::vector<std::uint32_t> numbers;
    // Walks from link to link. The size test comes first, for it guards the reads of link and
    // number; a zero link also ends the walk.
    for (std::size_t at = 0; at + 4 <= program.stored.size() && (program.stored[at] | program.stored[at + 1]);) {
        numbers.push_back(program.stored[at + 2] | program.stored[at + 3] << 8);
        // A link is an address, so the start is taken off to get an offset into the stored bytes:
        // $080E - $0801 = 13.
        at = (program.stored[at] | program.stored[at + 1] << 8) - applesoft_start;
    }
    EXPECT_EQ(numbers, c.numbers) << c.listing;
    EXPECT_EQ(doubts_of(program), c.doubts) << c.listing;
}

INSTANTIATE_TEST_SUITE_P(
    numbers, numbered_lines,
    testing::Values(
        number_case{"1 0 PRINT\n", {10}, {}}, number_case{"10 1 PRINT\n", {101}, {}},
        number_case{"0010 X\n", {10}, {}}, number_case{"   10PRINT\n", {10}, {}},
        number_case{"10 A\n10 20\n", {10}, {}},
        number_case{"63999 END\n", {63999}, {}},
        number_case{"64000 END\n", {}, {listing_doubt::number_too_high}},
        number_case{"65535 END\n10 END\n", {10}, {listing_doubt::number_too_high}},
        number_case{"\t10 A\n", {}, {listing_doubt::no_number}},
        number_case{"PRINT \"HI\"\n10 END\n", {10}, {listing_doubt::no_number}},
        number_case{"30 C\n10 A\n20 B\n", {10, 20, 30}, {listing_doubt::out_of_order}},
        number_case{"10 A=1\n10 B=2\n", {10}, {listing_doubt::number_again}},
        number_case{"10 PRINT\n10\n", {}, {listing_doubt::deletes}},
        number_case{"10 PRINT\n10   \n20 END\n", {20}, {listing_doubt::deletes}},
        number_case{"20 END\n15\n", {20}, {}},
        number_case{"10 PRINT\x09X\n", {10}, {listing_doubt::control_character}},
        number_case{std::string("10 PRINT \"A\0B\n", 14), {10}, {listing_doubt::nul_ends_line}}));

TEST(read_applesoft_listing, cuts_a_line_past_239_characters_and_says_so)
{
    // 10 REM is 6 characters, and 6 + 233 = 239, the longest line kept whole.
    const std::string fits = "10 REM" + std::string(233, 'X');
    ASSERT_EQ(fits.size(), 239u);
    EXPECT_TRUE(program_of(fits + "\n").findings.empty());
    applesoft_program cut = program_of(fits + "Y\n");
    ASSERT_EQ(doubts_of(cut), std::vector<listing_doubt>{listing_doubt::too_long});
    // The length as typed, not as cut. Only the Y is lost, so the stored size below equals that of
    // the line that fits.
    EXPECT_EQ(cut.findings[0].value, 240);
    EXPECT_EQ(cut.stored.size(), program_of(fits).stored.size());
}

TEST(read_applesoft_listing, a_program_past_ffff_is_not_laid_out)
{
    std::string listing;
    // Each stored line takes 206 bytes: 4 for link and number, 1 for REM, 200 letters and the
    // ending $00. 400 of them come to 82400, more than a 64 KiB address space holds.
    for (int number = 1; number <= 400; ++number)
        listing += std::to_string(number) + " REM" + std::string(200, 'X') + "\n";
    applesoft_program program = program_of(listing);
    // No bytes are stored, yet the size and the line count are filled in, which lets a caller tell
    // how far over the program is.
    EXPECT_TRUE(program.stored.empty());
    EXPECT_GT(applesoft_start + program.size, 0x10000);
    EXPECT_EQ(program.lines, 400);
}

// In a reading the keywords stay whole and the other letters stand alone: FORMATION reads FOR M AT
// I ON.
struct name_case {
    std::string line;
    /// The name warned of and how it reads; empty: no warning.
    std::string word;
    std::string reading;
};

class names_with_keywords : public testing::TestWithParam<name_case> {};

TEST_P(names_with_keywords, are_found_where_plainly_a_name)
{
    const name_case& c = GetParam();
    applesoft_program program = program_of(c.line + "\n");
    std::vector<listing_finding> found;
    for (const listing_finding& finding : program.findings)
        if (finding.doubt == listing_doubt::keyword_in_name)
            found.push_back(finding);
    if (c.word.empty()) {
        EXPECT_TRUE(found.empty()) << c.line << ": " << (found.empty() ? "" : found[0].word);
        return;
    }
    ASSERT_EQ(found.size(), 1u) << c.line;
    EXPECT_EQ(found[0].word, c.word) << c.line;
    EXPECT_EQ(found[0].reading, c.reading) << c.line;
}

// The names warned of stand where a variable is set or declared: before an equals sign, or after
// DIM or INPUT. PRINT SCORE gets no warning, and neither do quoted text, REM and DATA. The $ and
// the subscript are left out of the word, and lower case is reported in capitals.
INSTANTIATE_TEST_SUITE_P(
    names, names_with_keywords,
    testing::Values(name_case{"10 SCORE=1", "SCORE", "S C OR E"}, name_case{"10 score = 1", "SCORE", "S C OR E"},
                    name_case{"10 FORMATION=5", "FORMATION", "FOR M AT I ON"},
                    name_case{"10 TOTAL=5", "TOTAL", "TO T A L"}, name_case{"10 GRADE=1", "GRADE", "GR A D E"},
                    name_case{"10 LET SCORE = 1", "SCORE", "S C OR E"},
                    name_case{"10 IF X THEN SCORE=1", "SCORE", "S C OR E"},
                    name_case{"10 DIM TOTAL(5)", "TOTAL", "TO T A L"},
                    name_case{"10 INPUT \"NAME\";TOTAL$", "TOTAL", "TO T A L"},
                    name_case{"10 FOR SCORE = 1 TO 9", "SCORE", "S C OR E"},
                    name_case{"10 SCORES(1)=5", "SCORES", "S C OR E S"},
                    // Ordinary code, blanks or none.
                    name_case{"10 IF A OR B THEN 20", "", ""}, name_case{"10 FOR I = 1 TO 9", "", ""},
                    name_case{"10 HLIN 1,2 AT 3", "", ""}, name_case{"10 FORI=1TO9:PRINTI:NEXT", "", ""},
                    name_case{"10 IFA=1THEN20", "", ""}, name_case{"10 HCOLOR=3", "", ""},
                    name_case{"10 X=ATN(1)", "", ""}, name_case{"10 PRINT SCORE", "", ""},
                    name_case{"10 DIM A(INT(5))", "", ""}, name_case{"10 A1=5:B$=\"SCORE\"", "", ""},
                    name_case{"10 REM SCORE=1", "", ""}, name_case{"10 DATA SCORE=1", "", ""}));

TEST(read_applesoft_listing, says_a_name_once_and_keeps_its_findings_bounded)
{
    std::string listing;
    // Every line is number 10, so the first gives the keyword warning and each of the other 999
    // repeats the number: 1000 findings, of which those past the bound are only counted.
    for (int number = 1; number <= 1000; ++number)
        listing += "10 SCORE=" + std::to_string(number) + "\n";
    applesoft_program program = program_of(listing);
    // One name, then the same number again and again.
    EXPECT_EQ(program.findings[0].doubt, listing_doubt::keyword_in_name);
    EXPECT_EQ(program.findings.size(), most_findings);
    EXPECT_EQ(static_cast<std::int64_t>(program.findings.size()) + program.findings_left_out, 1000);
}

TEST(is_stored_applesoft, tells_a_stored_program_from_what_is_not_one)
{
    const bytes hello = {0x0E, 0x08, 0x0A, 0x00, 0xBA, 0x22, 0x48, 0x45, 0x4C, 0x4C, 0x4F, 0x22,
                         0x00, 0x16, 0x08, 0x14, 0x00, 0xAB, 0x31, 0x30, 0x00, 0x00, 0x00};
    EXPECT_TRUE(is_stored_applesoft(hello, applesoft_start));
    // The byte a program saved after NEW keeps beyond its end link.
    bytes after_new = hello;
    after_new.push_back(0x5A);
    EXPECT_TRUE(is_stored_applesoft(after_new, applesoft_start));
    EXPECT_TRUE(is_stored_applesoft(bytes{0x00, 0x00}, applesoft_start));
    // A DOS 3.3 A file: its 2-byte length first.
    bytes dos_a = {static_cast<std::uint8_t>(hello.size()), 0x00};
    // The length $17 $00 now stands where the first link should, and $0017 lies below the start.
    dos_a.insert(dos_a.end(), hello.begin(), hello.end());
    EXPECT_FALSE(is_stored_applesoft(dos_a, applesoft_start));
    const std::string listing = "10 PRINT \"HELLO\"\n20 GOTO 10\n";
    // Read as a link, the characters 1 and 0 give $3031, far past the end of these bytes.
    EXPECT_FALSE(is_stored_applesoft(bytes(listing.begin(), listing.end()), applesoft_start));
    // Cut before its end link, or a link that points back.
    EXPECT_FALSE(is_stored_applesoft(bytes(hello.begin(), hello.end() - 2), applesoft_start));
    bytes back = hello;
    // Byte 13 is the low half of the second line's link: $0816 becomes $0801, the first line
    // again. A walk that followed it would never end.
    back[13] = 0x01;
    EXPECT_FALSE(is_stored_applesoft(back, applesoft_start));
    // No bytes at all is not an empty program, which still has its end link.
    EXPECT_FALSE(is_stored_applesoft(bytes{}, applesoft_start));
}

} // namespace
