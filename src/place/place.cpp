// Placing partial outputs, one alone or two as a pair, over the platform
// layer's primitives: every rename, link and removal is a step that the
// test seam can fail, and every step a pair takes is undone when a later
// one fails.
#include "place/place.h"

#include "place/step_seam.h"

#include <new>
#include <utility>

namespace place {

namespace {

/// The partial files that could not be removed, until they are handed out.
std::vector<left_file> left_behind;

/// The next partial name of this process, brimwell-partial-PID-N.tmp: each
/// call gives a new N, whatever the name is claimed for, so that a name
/// claimed to keep an old file is never one the run already uses.
std::string next_partial_name()
{
    static unsigned attempt = 0;
    return "brimwell-partial-" + std::to_string(platform::current_process()) + "-" + std::to_string(attempt++) +
           ".tmp";
}

/// Makes a partial file appear under the first free name
/// brimwell-partial-PID-N.tmp through `make`, which returns 0, or -1 with
/// errno set (EEXIST: try the next name), and shows the name claimed to the
/// handlers; 0, or -1 with errno set.
template <class make_function>
int claim_partial_name(make_function make, partial_name& claimed)
{
    for (int tries = 0; tries < 100; ++tries) {
        // A name that cannot be had fails this step like any other, so that
        // a pair in mid-placement is undone, not abandoned by an unwinding.
        std::string name;
        try {
            name = next_partial_name();
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return -1;
        }
        // Shown before it exists, so that no moment passes with a file the
        // handler does not know of.
        int slot = platform::show_partial_name(name);
        if (slot < 0)
            return -1;
        if (make(name) == 0) {
            claimed = partial_name{std::move(name), slot};
            return 0;
        }
        int error = errno;
        platform::hide_partial_name(slot);
        errno = error;
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

/// Removes a partial file of this run; where that fails but for a file
/// already gone, notes it for take_left_behind(). errno is kept.
void remove_partial_file(const std::string& name)
{
    int error = errno;
    if (platform::remove_file(name) != 0 && errno != ENOENT) {
        try {
            left_behind.push_back(left_file{name, errno});
        } catch (const std::bad_alloc&) {
            // Out of memory, the file cannot be named at the end either.
        }
    }
    errno = error;
}

/// Removes the named partial file, if there is one, and hides its name;
/// errno is kept.
void drop_partial_name(partial_name& partial)
{
    if (partial.name.empty())
        return;
    // Removed before it is hidden: a handler that comes in between finds
    // nothing left to remove, never a file it does not know of.
    remove_partial_file(partial.name);
    platform::hide_partial_name(partial.slot);
    partial.name.clear();
}

/// Forgets a partial name whose file now has its final name.
void forget_partial_name(partial_name& partial)
{
    platform::hide_partial_name(partial.slot);
    partial.name.clear();
}

/// Takes one step of a placement, `act`, unless the seam fails it first;
/// its status.
template <class action>
int step(action act)
{
    if (int error = 0; next_step_fails(error)) {
        errno = error;
        return -1;
    }
    return act();
}

/// Moves the old file of `name`, if there is one, to a partial name claimed
/// for it alone. 0 (with `kept` empty when there was none), or -1 with the
/// name as it was.
int move_aside(const std::string& name, partial_name& kept)
{
    auto move = [&name](const std::string& aside) {
        if (step([&] { return platform::rename_if_absent(name, aside); }) == 0)
            return 0;
        if (errno != EINVAL)
            return -1;
        // The file system cannot rename without replacing: the name is
        // claimed with an empty file first, which the old file then
        // replaces.
        platform::empty_file made = platform::empty_file::not_made;
        if (step([&] {
                made = platform::make_empty_file(aside);
                return made == platform::empty_file::made ? 0 : -1;
            }) == 0 &&
            step([&] { return platform::rename_replacing(name, aside); }) == 0)
            return 0;
        // The run's own empty file, made a moment ago in this directory
        // (none made: the name may be another's).
        if (made != platform::empty_file::not_made)
            remove_partial_file(aside);
        return -1;
    };
    if (claim_partial_name(move, kept) == 0)
        return 0;
    return errno == ENOENT ? 0 : -1;
}

/// Gives `name` the file kept aside in `kept` again, replacing whatever has
/// the name now, or, with nothing kept, removes what has the name; says in
/// `undo` what could not be done.
void undo_first(const std::string& name, partial_name& kept, bool name_taken, pair_undo& undo)
{
    int error = errno;
    if (!kept.name.empty()) {
        if (step([&] { return platform::rename_replacing(kept.name, name); }) != 0)
            // The old file stays where it is, never removed; its name is
            // handed on, not copied, so that nothing is allocated here.
            undo = pair_undo{errno, std::move(kept.name)};
        forget_partial_name(kept);
    } else if (name_taken && step([&name] { return platform::remove_file(name); }) != 0) {
        undo = pair_undo{errno, {}};
    }
    errno = error;
}

} // namespace

partial_output::~partial_output()
{
    (void)file_.close();
    drop_partial_name(temporary_);
}

int create_partial(partial_output& created, const platform::file& like)
{
    if (platform::create_unnamed(created.file_, like) == 0)
        return 0;
    auto open_new = [&created, &like](const std::string& name) { return platform::create_new(name, like, created.file_); };
    return claim_partial_name(open_new, created.temporary_);
}

/// Closes the complete partial output and gives it `name`: linked straight
/// to it when the output is unnamed and the name free, else renamed over
/// it; notes first which file it is, for holds(). 0, or -1 with `name` as
/// it was and the partial output (named or not) left to its owner. Shared
/// by both placements.
int install(partial_output& partial, const std::string& name)
{
    platform::file& content = partial.file_;
    partial_name& temporary = partial.temporary_;
    if (platform::identify(content, partial.identity_) != 0)
        return -1;
    if (temporary.name.empty()) {
        // Unnamed: straight to its name where that is free, so that not even
        // a run killed now leaves a partial file. The link has asked for
        // what a close would report already, so the descriptor is kept for
        // the check as it is.
        if (step([&] { return platform::link_unnamed(content, name); }) == 0) {
            partial.kept_ = std::move(content);
            return 0;
        }
        // Only a name already taken calls for a partial name, because a
        // link cannot replace a file and rename can; a failed write that
        // the link's close reported ends the placement.
        auto link_new = [&content](const std::string& aside) { return platform::link_to_name(content, aside); };
        if (errno != EEXIST || step([&] { return claim_partial_name(link_new, temporary); }) != 0)
            return -1;
    }
    // Kept where the system can; a system that cannot tells the file by
    // the identity noted above.
    (void)platform::keep_open(content, partial.kept_);
    if (step([&content] { return content.close(); }) != 0 ||
        step([&] { return platform::rename_replacing(temporary.name, name); }) != 0) {
        (void)partial.kept_.close();
        return -1;
    }
    forget_partial_name(temporary);
    return 0;
}

int place_partial(partial_output& partial, const std::string& name, const placement_turn&)
{
    if (install(partial, name) != 0) {
        drop_partial_name(partial.temporary_);
        return -1;
    }
    return 0;
}

bool holds(const partial_output& placed, const std::string& name)
{
    // Asked of the file now, not as it was: FAT numbers a file anew once no
    // one holds it, and the kept descriptor holds it.
    platform::file_identity file = placed.identity_;
    if (placed.kept_.is_open() && platform::identify(placed.kept_, file) != 0)
        return false;
    platform::file_identity found;
    return file.known && platform::identify_name(name, found) == 0 && found == file;
}

files_placement place_files(std::span<const output_to_place> outputs, const placement_turn&)
{
    files_placement done;
    if (outputs.empty())
        return done;
    const std::size_t last = outputs.size() - 1;
    // Each name but the last, its old file kept aside until all stand.
    std::vector<partial_name> aside(last);
    // Undoes the names before `from`, the latest first, each of which
    // holds its new file; notes what could not be undone.
    auto undo_before = [&](std::size_t from) {
        for (std::size_t index = from; index-- > 0;) {
            pair_undo undo;
            undo_first(outputs[index].name, aside[index], true, undo);
            if (undo.error != 0)
                done.undone.emplace_back(outputs[index].name, std::move(undo));
        }
    };
    auto fail = [&](std::size_t index) {
        done.failed = static_cast<int>(index);
        done.error = errno;
    };
    for (std::size_t index = 0; index < last; ++index) {
        const output_to_place& output = outputs[index];
        if (move_aside(output.name, aside[index]) != 0) {
            fail(index);
            undo_before(index);
            errno = done.error;
            return done;
        }
        // What a failed step leaves is cleared away while the turn is held.
        if (install(output.partial, output.name) != 0) {
            fail(index);
            pair_undo undo;
            undo_first(output.name, aside[index], false, undo);
            if (undo.error != 0)
                done.undone.emplace_back(output.name, std::move(undo));
            undo_before(index);
            drop_partial_name(output.partial.temporary_);
            errno = done.error;
            return done;
        }
    }
    if (install(outputs[last].partial, outputs[last].name) != 0) {
        fail(last);
        // The names are put back first; the failed output's partial file,
        // which no name holds, goes last.
        undo_before(last);
        drop_partial_name(outputs[last].partial.temporary_);
        errno = done.error;
        return done;
    }
    for (std::size_t index = 0; index < last; ++index) {
        partial_name& kept = aside[index];
        if (kept.name.empty())
            continue;
        if (step([&kept] { return platform::remove_file(kept.name); }) != 0)
            done.undone.emplace_back(outputs[index].name, pair_undo{errno, std::move(kept.name)});
        forget_partial_name(kept);
    }
    return done;
}

pair_status place_pair(partial_output& first, const std::string& first_name, partial_output& second,
                       const std::string& second_name, const placement_turn& turn, pair_undo& undo)
{
    const output_to_place outputs[] = {{first, first_name}, {second, second_name}};
    files_placement done = place_files(outputs, turn);
    // Only the first name has an old file kept aside, so only it can be
    // left undone.
    undo = done.undone.empty() ? pair_undo{} : std::move(done.undone.front().second);
    errno = done.error;
    return done.failed < 0    ? pair_status::placed
           : done.failed == 0 ? pair_status::first_not_placed
                              : pair_status::second_not_placed;
}

std::vector<left_file> take_left_behind()
{
    return std::exchange(left_behind, {});
}

} // namespace place
