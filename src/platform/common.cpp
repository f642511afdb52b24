// What both implementations of the platform layer share, built on the
// primitives each one defines (internal.h): the partial names the handlers
// see, writing a whole buffer, and placing partial outputs, one alone or two
// as a pair.
#include <cstring>
#include <utility>
#include <vector>

#include "platform/internal.h"
#include "platform/platform.h"

namespace platform {

int show_partial_name(const std::string& name)
{
    if (name.size() >= partial_name_room) {
        errno = ENAMETOOLONG;
        return -1;
    }
    for (int index = 0; index < partial_name_slot_count; ++index) {
        partial_name_slot& slot = partial_name_slots[index];
        int expected = partial_name_slot::free;
        if (!slot.state.compare_exchange_strong(expected, partial_name_slot::writing))
            continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.state.store(partial_name_slot::shown);
        return index;
    }
    errno = EMFILE;
    return -1;
}

void hide_partial_name(int& slot)
{
    if (slot < 0)
        return;
    // A slot a handler has taken stays taken: the process is ending.
    int expected = partial_name_slot::shown;
    (void)partial_name_slots[slot].state.compare_exchange_strong(expected, partial_name_slot::free);
    slot = -1;
}

namespace {

/// The partial files that could not be removed, until they are handed out.
std::vector<left_file> left_behind;

} // namespace

void remove_partial_file(const std::string& name)
{
    int error = errno;
    if (remove_file(name) != 0 && errno != ENOENT)
        left_behind.push_back(left_file{name, errno});
    errno = error;
}

std::vector<left_file> take_left_behind()
{
    return std::exchange(left_behind, {});
}

void drop_partial_name(partial_name& partial)
{
    if (partial.name.empty())
        return;
    // Removed before it is hidden: a handler that comes in between finds
    // nothing left to remove, never a file it does not know of.
    remove_partial_file(partial.name);
    hide_partial_name(partial.slot);
    partial.name.clear();
}

void forget_partial_name(partial_name& partial)
{
    hide_partial_name(partial.slot);
    partial.name.clear();
}

int write_all(file& to, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        std::int64_t count = write_some(to, bytes);
        if (count < 0)
            return -1;
        if (count == 0) {
            errno = ENOSPC;
            return -1;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(count));
    }
    return 0;
}

std::string next_partial_name()
{
    // One count for every claim of the process, so that a name claimed to
    // keep an old file is never one the run already uses.
    static unsigned attempt = 0;
    return "brimwell-partial-" + std::to_string(current_process()) + "-" + std::to_string(attempt++) + ".tmp";
}

partial_output::~partial_output()
{
    (void)file_.close();
    drop_partial_name(temporary_);
}

namespace {

/// Takes one step of a placement, `act`, unless the test seam fails it
/// first; its status.
template <class action>
int step(action act)
{
    std::uint32_t number = placement_seam.next_step++;
    if (number < 32 && (placement_seam.failing_steps >> number & 1u) != 0) {
        errno = placement_seam.error;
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
        if (step([&] { return rename_if_absent(name, aside); }) == 0)
            return 0;
        if (errno != EINVAL)
            return -1;
        // The file system cannot rename without replacing: the name is
        // claimed with an empty file first, which the old file then
        // replaces.
        if (step([&aside] { return make_empty_file(aside); }) != 0)
            return -1;
        if (step([&] { return rename_replacing(name, aside); }) == 0)
            return 0;
        // The run's own empty file, made a moment ago in this directory.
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
        if (step([&] { return rename_replacing(kept.name, name); }) == 0) {
            forget_partial_name(kept);
        } else {
            // The old file stays where it is, never removed.
            undo = pair_undo{errno, kept.name};
            forget_partial_name(kept);
        }
    } else if (name_taken && step([&name] { return remove_file(name); }) != 0) {
        undo = pair_undo{errno, {}};
    }
    errno = error;
}

} // namespace

int install(partial_output& partial, const std::string& name, bool identify)
{
    file& content = partial.file_;
    partial_name& temporary = partial.temporary_;
    if (identify && platform::identify(content, partial.identity_) != 0)
        return -1;
    if (temporary.name.empty()) {
        // Unnamed: straight to its name where that is free, so that not even
        // a run killed now leaves a partial file. The link has asked for
        // what a close would report already.
        if (step([&] { return link_unnamed(content, name); }) == 0) {
            (void)content.close();
            return 0;
        }
        // Only a name already taken calls for a partial name, because a
        // link cannot replace a file and rename can; a failed write that
        // the link's close reported ends the placement.
        if (errno != EEXIST || step([&partial] { return name_partial(partial); }) != 0)
            return -1;
    }
    if (step([&content] { return content.close(); }) != 0 ||
        step([&] { return rename_replacing(temporary.name, name); }) != 0)
        return -1;
    forget_partial_name(temporary);
    return 0;
}

int place_partial(partial_output& partial, const std::string& name, const placement_turn& turn)
{
    if (install(partial, name, !turn.held()) != 0) {
        drop_partial_name(partial.temporary_);
        return -1;
    }
    return 0;
}

bool holds(const partial_output& placed, const std::string& name)
{
    file_identity found;
    return placed.identity_.known && identify_name(name, found) == 0 && found == placed.identity_;
}

int place_pair(partial_output& first, const std::string& first_name, partial_output& second,
               const std::string& second_name, const placement_turn& turn, pair_undo& undo)
{
    undo = pair_undo{};
    partial_name old_first;
    if (move_aside(first_name, old_first) != 0)
        return -1;
    // What a failed step leaves is cleared away while the turn is held.
    if (install(first, first_name, !turn.held()) != 0) {
        undo_first(first_name, old_first, false, undo);
        drop_partial_name(first.temporary_);
        return -1;
    }
    if (install(second, second_name, !turn.held()) != 0) {
        undo_first(first_name, old_first, true, undo);
        drop_partial_name(second.temporary_);
        return -2;
    }
    if (!old_first.name.empty()) {
        if (step([&old_first] { return remove_file(old_first.name); }) != 0)
            undo = pair_undo{errno, old_first.name};
        forget_partial_name(old_first);
    }
    return 0;
}

} // namespace platform
