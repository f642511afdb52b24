#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "place/place.h"
#include "placement_seam.h"
#include "platform/internal.h"
#include "test_files.h"

namespace {

// Where an open file cannot be replaced (Windows), a placement waits a
// moment for another process that has it open, as another run checking the
// name does; elsewhere the rename simply goes through.
TEST(rename_replacing, waits_a_moment_for_a_name_held_open_elsewhere)
{
    using namespace std::chrono_literals;
    scratch_directory scratch;
    std::string old_file = scratch.write("old", {1});
    std::string new_file = scratch.write("new", {2});
    platform::file held;
    ASSERT_EQ(platform::open_for_reading(old_file, held), 0);
    std::thread release([&held] {
        std::this_thread::sleep_for(50ms);
        (void)held.close();
    });
    EXPECT_EQ(platform::rename_replacing(new_file, old_file), 0) << std::strerror(errno);
    release.join();
    EXPECT_EQ(scratch.read("old"), bytes{2});
}

TEST(set_times, sets_both_times_of_the_open_copy)
{
    scratch_directory scratch;
    platform::file no_input;
    place::partial_output copy;
    ASSERT_EQ(place::create_partial(copy, no_input), 0);
    ASSERT_EQ(platform::write_all(copy.content(), bytes{1, 2, 3}), 0);
    ASSERT_EQ(platform::set_times(copy.content(), {946684798, 0}, {981173106, 0}), 0);
    // Closing and naming the copy must not move them again.
    ASSERT_EQ(place::place_partial(copy, scratch.path("copy"), place::placement_turn{}), 0);
    platform::found_file found;
    ASSERT_EQ(platform::look_up(scratch.path("copy"), found), platform::lookup_result::found);
    EXPECT_EQ(found.access_time.seconds, 946684798);
    EXPECT_EQ(found.write_time.seconds, 981173106);
}

TEST(set_times, a_file_that_is_not_open_fails)
{
    platform::file closed;
    EXPECT_EQ(platform::set_times(closed, {981173106, 0}, {981173106, 0}), -1);
}

/// A partial output holding `content`, complete and ready to be placed.
void make_partial(place::partial_output& partial, const bytes& content)
{
    platform::file no_input;
    ASSERT_EQ(place::create_partial(partial, no_input), 0);
    ASSERT_EQ(platform::write_all(partial.content(), content), 0);
}

// Placed without the turn, a copy is known by its identity, so that the run
// can tell afterwards whether its name still holds it.
TEST(holds, tells_a_placed_copy_from_a_file_put_there_since)
{
    scratch_directory scratch;
    place::partial_output copy;
    make_partial(copy, {1, 2, 3});
    const place::placement_turn no_turn;
    ASSERT_FALSE(no_turn.held());
    ASSERT_EQ(place::place_partial(copy, scratch.path("copy"), no_turn), 0);
    EXPECT_TRUE(place::holds(copy, scratch.path("copy")));
    EXPECT_FALSE(place::holds(copy, scratch.path("absent")));
    std::string other = scratch.write("other", {4});
    ASSERT_EQ(platform::rename_replacing(other, scratch.path("copy")), 0);
    EXPECT_FALSE(place::holds(copy, scratch.path("copy")));
}

/// The partial files of this process in the current directory (other
/// tests may be running beside this one).
std::size_t partial_files_left()
{
    const std::string ours = "brimwell-partial-" + std::to_string(platform::current_process()) + "-";
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("."))
        if (entry.path().filename().string().starts_with(ours))
            ++count;
    return count;
}

/// The content of a file named relative to the current directory.
bytes scratch_read_here(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct pair_case {
    const char* what;
    bool old_first;   ///< the first name holds an old file
    bool old_second;  ///< the second name holds an old file
    int blocked;      ///< which name is in a directory that is missing (1, 2), 3: a directory holds the second
    place::pair_status result;
};

class place_pair_test : public testing::TestWithParam<pair_case> {};

TEST_P(place_pair_test, places_both_or_leaves_both_as_they_were)
{
    const pair_case& c = GetParam();
    scratch_directory scratch;
    const std::string first = scratch.path(c.blocked == 1 ? "missing/G#060803r" : "G#060803r");
    const std::string second = scratch.path(c.blocked == 2 ? "missing/G#060803" : "G#060803");
    if (c.old_first)
        scratch.write("G#060803r", {'o', 'l', 'd', 'r'});
    if (c.old_second)
        scratch.write("G#060803", {'o', 'l', 'd'});
    if (c.blocked == 3)
        std::filesystem::create_directory(second);
    std::size_t partials_before = partial_files_left();
    {
        place::partial_output resource, data;
        make_partial(resource, {'n', 'e', 'w', 'r'});
        make_partial(data, {'n', 'e', 'w'});
        place::pair_undo undo;
        EXPECT_EQ(place::place_pair(resource, first, data, second, place::placement_turn{}, undo), c.result) << c.what;
        EXPECT_EQ(undo.error, 0) << c.what;
    }
    EXPECT_EQ(partial_files_left(), partials_before) << c.what << ": partial files left behind";
    auto expect_file = [&](const char* name, bool old, bytes old_content, bytes new_content) {
        if (c.result == place::pair_status::placed)
            EXPECT_EQ(scratch.read(name), new_content) << c.what << ": " << name;
        else if (old)
            EXPECT_EQ(scratch.read(name), old_content) << c.what << ": " << name;
        else
            EXPECT_FALSE(std::filesystem::exists(scratch.path(name))) << c.what << ": " << name;
    };
    expect_file("G#060803r", c.old_first, {'o', 'l', 'd', 'r'}, {'n', 'e', 'w', 'r'});
    if (c.blocked == 3)
        EXPECT_TRUE(std::filesystem::is_directory(second)) << c.what;
    else
        expect_file("G#060803", c.old_second, {'o', 'l', 'd'}, {'n', 'e', 'w'});
}

INSTANTIATE_TEST_SUITE_P(
    cases, place_pair_test,
    testing::Values(pair_case{"two new names", false, false, 0, place::pair_status::placed},
                    pair_case{"an old pair replaced", true, true, 0, place::pair_status::placed},
                    pair_case{"an old first put back when the second cannot be placed", true, false, 2,
                              place::pair_status::second_not_placed},
                    pair_case{"a new first taken back when the second fails", false, false, 2,
                              place::pair_status::second_not_placed},
                    pair_case{"nothing placed when the first fails", false, true, 1,
                              place::pair_status::first_not_placed},
                    pair_case{"a directory in the second place is never moved", true, false, 3,
                              place::pair_status::second_not_placed}));

/// What the two names of a pair hold before a placement.
struct pair_start {
    const char* what;
    bool old_first;
    bool old_second;
};

const bytes old_resource{'o', 'l', 'd', 'r'};
const bytes old_data{'o', 'l', 'd'};
const bytes new_resource{'n', 'e', 'w', 'r'};
const bytes new_data{'n', 'e', 'w'};

/// How a placement with failing steps ended, for the count of branches run.
enum class pair_outcome { placed, restored, old_kept_aside, new_left_beside };

/// Places a pair with the steps in `failing` failing with `error`, and
/// checks that it ended as the contract allows: both new, both as they
/// were, or an undo that failed and says what it left. Nothing else may be
/// left behind.
pair_outcome place_pair_failing(const pair_start& start, std::uint32_t failing, int error)
{
    scratch_directory scratch;
    const std::string first = scratch.path("G#060803r");
    const std::string second = scratch.path("G#060803");
    if (start.old_first)
        scratch.write("G#060803r", old_resource);
    if (start.old_second)
        scratch.write("G#060803", old_data);
    const std::string context = std::string(start.what) + ", failing steps " + std::to_string(failing) +
                                ", errno " + std::to_string(error);
    std::size_t partials_before = partial_files_left();
    place::pair_status result;
    place::pair_undo undo;
    {
        place::partial_output resource, data;
        make_partial(resource, new_resource);
        make_partial(data, new_data);
        placement_seam = {failing, 0, error};
        result = place::place_pair(resource, first, data, second, place::placement_turn{}, undo);
        placement_seam = {};
    }
    auto holds = [&](const char* name, bool present, const bytes& content) {
        if (present)
            EXPECT_EQ(scratch.read(name), content) << context << ": " << name;
        else
            EXPECT_FALSE(std::filesystem::exists(scratch.path(name))) << context << ": " << name;
    };
    pair_outcome outcome;
    if (result == place::pair_status::placed) {
        if (undo.error != 0) {
            // Placed, but the old resource fork could not be cleared away:
            // it is named, never lost without a word.
            EXPECT_EQ(scratch_read_here(undo.kept), old_resource) << context;
            std::filesystem::remove(undo.kept);
        }
        holds("G#060803r", true, new_resource);
        holds("G#060803", true, new_data);
        outcome = pair_outcome::placed;
    } else if (undo.error == 0) {
        holds("G#060803r", start.old_first, old_resource);
        holds("G#060803", start.old_second, old_data);
        outcome = pair_outcome::restored;
    } else if (!undo.kept.empty()) {
        // The old resource fork is never lost: it waits under the name said.
        EXPECT_TRUE(start.old_first) << context;
        EXPECT_EQ(scratch_read_here(undo.kept), old_resource) << context;
        std::filesystem::remove(undo.kept);
        holds("G#060803", start.old_second, old_data);
        outcome = pair_outcome::old_kept_aside;
    } else {
        EXPECT_FALSE(start.old_first) << context;
        holds("G#060803r", true, new_resource);
        holds("G#060803", start.old_second, old_data);
        outcome = pair_outcome::new_left_beside;
    }
    EXPECT_EQ(partial_files_left(), partials_before) << context << ": partial files left behind";
    return outcome;
}

TEST(place_pair, every_step_that_fails_leaves_the_new_pair_or_the_old_one)
{
    // Every step alone, and every two steps, failing: the second failure
    // lands in the undo of the first. EINVAL also drives the fallbacks for
    // file systems that cannot refuse to replace or cannot link.
    constexpr int steps = 12;
    int seen[4] = {0, 0, 0, 0};
    for (const pair_start& start : {pair_start{"no old pair", false, false}, pair_start{"an old pair", true, true},
                                    pair_start{"only an old resource fork", true, false},
                                    pair_start{"only an old data fork", false, true}})
        for (int error : {EIO, EINVAL})
            for (int one = -1; one < steps; ++one)
                for (int two = one + 1; two <= steps; ++two) {
                    std::uint32_t failing = (one < 0 ? 0u : 1u << one) | (two < steps ? 1u << two : 0u);
                    ++seen[static_cast<int>(place_pair_failing(start, failing, error))];
                }
    EXPECT_GT(seen[static_cast<int>(pair_outcome::placed)], 0);
    EXPECT_GT(seen[static_cast<int>(pair_outcome::restored)], 0);
    EXPECT_GT(seen[static_cast<int>(pair_outcome::old_kept_aside)], 0);
    EXPECT_GT(seen[static_cast<int>(pair_outcome::new_left_beside)], 0);
}

// Three outputs placed as one, each name with an old file or none, every
// step and every two steps failing: every name holds its new file, or every
// name is as it was, but where the undo itself failed, which says so for
// each such name (its old file kept under the partial name it gives, or
// its new file left there).
TEST(place_files, every_step_that_fails_leaves_all_new_or_all_as_they_were)
{
    const char* const names[] = {"G#060803r", "G#060803.x", "G#060803"};
    constexpr int steps = 16;
    int placed = 0, restored = 0, said = 0;
    for (unsigned olds = 0; olds < 8; ++olds)
        for (int error : {EIO, EINVAL})
            for (int one = -1; one < steps; ++one)
                for (int two = one + 1; two <= steps; ++two) {
                    scratch_directory scratch;
                    for (int index = 0; index < 3; ++index)
                        if (olds >> index & 1u)
                            scratch.write(names[index], {'o', 'l', 'd', static_cast<std::uint8_t>('0' + index)});
                    const std::string context = "old files " + std::to_string(olds) + ", steps " +
                                                std::to_string(one) + " " + std::to_string(two) + ", errno " +
                                                std::to_string(error);
                    std::size_t partials_before = partial_files_left();
                    place::files_placement done;
                    {
                        place::partial_output partials[3];
                        const std::string paths[] = {scratch.path(names[0]), scratch.path(names[1]),
                                                     scratch.path(names[2])};
                        for (int index = 0; index < 3; ++index)
                            make_partial(partials[index], {'n', 'e', 'w', static_cast<std::uint8_t>('0' + index)});
                        const place::output_to_place outputs[] = {
                            {partials[0], paths[0]}, {partials[1], paths[1]}, {partials[2], paths[2]}};
                        placement_seam = {(one < 0 ? 0u : 1u << one) | (two < steps ? 1u << two : 0u), 0, error};
                        done = place::place_files(outputs, place::placement_turn{});
                        placement_seam = {};
                    }
                    auto undone = [&](int index) {
                        for (const auto& [name, undo] : done.undone)
                            if (name == scratch.path(names[index]))
                                return &undo;
                        return static_cast<const place::pair_undo*>(nullptr);
                    };
                    for (int index = 0; index < 3; ++index) {
                        const bytes fresh = {'n', 'e', 'w', static_cast<std::uint8_t>('0' + index)};
                        const bytes old = {'o', 'l', 'd', static_cast<std::uint8_t>('0' + index)};
                        const bool present = std::filesystem::exists(scratch.path(names[index]));
                        if (const place::pair_undo* undo = undone(index); undo != nullptr) {
                            // Said, never lost without a word.
                            if (!undo->kept.empty()) {
                                EXPECT_EQ(scratch_read_here(undo->kept), old) << context << ": " << names[index];
                                std::filesystem::remove(undo->kept);
                            }
                            if (done.failed >= 0 && undo->kept.empty())
                                EXPECT_EQ(scratch.read(names[index]), fresh) << context << ": " << names[index];
                        } else if (done.failed < 0) {
                            EXPECT_EQ(scratch.read(names[index]), fresh) << context << ": " << names[index];
                        } else if (olds >> index & 1u) {
                            EXPECT_EQ(scratch.read(names[index]), old) << context << ": " << names[index];
                        } else {
                            EXPECT_FALSE(present) << context << ": " << names[index];
                        }
                    }
                    EXPECT_EQ(partial_files_left(), partials_before) << context << ": partial files left behind";
                    ++(done.failed < 0 ? placed : done.undone.empty() ? restored : said);
                }
    EXPECT_GT(placed, 0);
    EXPECT_GT(restored, 0);
    EXPECT_GT(said, 0);
}

TEST(place_partial, every_step_that_fails_leaves_the_new_copy_or_the_old_one)
{
    int placed = 0;
    int kept = 0;
    for (bool old : {false, true})
        for (int error : {EIO, EINVAL})
            for (int one = -1; one < 8; ++one)
                for (int two = one + 1; two <= 8; ++two) {
                    scratch_directory scratch;
                    const std::string name = scratch.path("H#060803");
                    if (old)
                        scratch.write("H#060803", old_data);
                    std::size_t partials_before = partial_files_left();
                    int result;
                    {
                        place::partial_output copy;
                        make_partial(copy, new_data);
                        placement_seam = {(one < 0 ? 0u : 1u << one) | (two < 8 ? 1u << two : 0u), 0,
                                                    error};
                        result = place::place_partial(copy, name, place::placement_turn{});
                        placement_seam = {};
                    }
                    const std::string context = "old " + std::to_string(old) + ", steps " + std::to_string(one) +
                                                " " + std::to_string(two) + ", errno " + std::to_string(error);
                    if (result == 0) {
                        ++placed;
                        EXPECT_EQ(scratch.read("H#060803"), new_data) << context;
                    } else {
                        ++kept;
                        EXPECT_EQ(result, -1) << context;
                        if (old)
                            EXPECT_EQ(scratch.read("H#060803"), old_data) << context;
                        else
                            EXPECT_FALSE(std::filesystem::exists(name)) << context;
                    }
                    EXPECT_EQ(partial_files_left(), partials_before) << context << ": partial files left behind";
                }
    EXPECT_GT(placed, 0);
    EXPECT_GT(kept, 0);
}

TEST(partial_names, a_name_past_what_the_handlers_hold_is_refused)
{
    // Every partial file must be one a handler can remove, so a name past
    // the slots is refused rather than left unknown.
    int slots[platform::partial_name_slot_count];
    for (int& slot : slots) {
        slot = platform::show_partial_name("brimwell-partial-test.tmp");
        ASSERT_GE(slot, 0);
    }
    errno = 0;
    EXPECT_EQ(platform::show_partial_name("one too many"), -1);
    EXPECT_EQ(errno, EMFILE);
    int removed = 0;
    platform::remove_shown_names([&removed](const char*) { ++removed; });
    EXPECT_EQ(removed, platform::partial_name_slot_count);
    // What a handler took stays taken; only what it left is free again.
    for (int& slot : slots)
        platform::hide_partial_name(slot);
    EXPECT_EQ(platform::show_partial_name("after the handler"), -1);
    // Free again for the tests that follow in this process.
    for (platform::partial_name_slot& slot : platform::partial_name_slots)
        slot.state = platform::partial_name_slot::free;
}

} // namespace
