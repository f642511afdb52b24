// Placing a run's copies: one alone or two as a pair, over place.h.
#include "place/copies.h"

#include <cerrno>

namespace place {

std::string resource_fork_name(const std::string& data_name, fork_naming naming)
{
    return data_name + (naming == fork_naming::cadius ? "_ResourceFork.bin" : "r");
}

void set_copy_times(tagged_copies& copies, platform::file_time access_time, platform::file_time write_time)
{
    if (platform::set_times(copies.data.content(), access_time, write_time) != 0)
        copies.times_failed.emplace_back(copies.data_name, errno);
    if (!copies.resource_name.empty() && platform::set_times(copies.resource.content(), access_time, write_time) != 0)
        copies.times_failed.emplace_back(copies.resource_name, errno);
}

copies_placement place_copies(tagged_copies& copies, const placement_turn& turn)
{
    copies_placement done;
    if (copies.resource_name.empty()) {
        if (place_partial(copies.data, copies.data_name, turn) != 0)
            done = copies_placement{copies_status::data_not_placed, errno, {}};
        return done;
    }
    // The resource fork first: the data fork's name, which every reader
    // looks for, changes last, in one step.
    const pair_status placed =
        place_pair(copies.resource, copies.resource_name, copies.data, copies.data_name, turn, done.undo);
    if (placed == pair_status::placed)
        return done;
    done.error = errno;
    done.status = placed == pair_status::first_not_placed ? copies_status::resource_not_placed
                                                          : copies_status::data_not_placed;
    return done;
}

bool note_fork_beside(tagged_copies& copies)
{
    const std::string beside = resource_fork_name(copies.data_name, copies.naming);
    if (platform::identify_name(beside, copies.fork_beside) != 0)
        return false;
    // Kept only when it is the file the name holds, not what a link there
    // points to.
    platform::file_identity opened;
    if (platform::open_for_reading(beside, copies.fork_beside_kept) == 0 &&
        (platform::identify(copies.fork_beside_kept, opened) != 0 || !(opened == copies.fork_beside)))
        (void)copies.fork_beside_kept.close();
    return true;
}

namespace {

/// Whether NAME#TTAAAAr beside a copy without a resource fork holds a file
/// that was not there when the turn was taken.
bool fork_placed_beside(const tagged_copies& copies)
{
    platform::file_identity now;
    if (platform::identify_name(resource_fork_name(copies.data_name, copies.naming), now) != 0)
        return false;
    platform::file_identity then = copies.fork_beside;
    if (copies.fork_beside_kept.is_open() && platform::identify(copies.fork_beside_kept, then) != 0)
        return true;
    return !then.known || !(now == then);
}

} // namespace

std::vector<std::string> names_not_held(const tagged_copies& copies)
{
    std::vector<std::string> names;
    if (copies.resource_name.empty() && fork_placed_beside(copies))
        names.push_back(resource_fork_name(copies.data_name, copies.naming));
    if (!copies.resource_name.empty() && !holds(copies.resource, copies.resource_name))
        names.push_back(copies.resource_name);
    if (!holds(copies.data, copies.data_name))
        names.push_back(copies.data_name);
    return names;
}

} // namespace place
