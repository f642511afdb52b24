// What both implementations of the platform layer share, built on the
// primitives each one defines (internal.h): the partial names the handlers
// see, writing a whole buffer, and placing partial outputs, one alone or two
// as a pair.
#include <cstring>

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

void drop_partial_name(partial_name& partial)
{
    if (partial.name.empty())
        return;
    int error = errno;
    // Removed before it is hidden: a handler that comes in between finds
    // nothing left to remove, never a file it does not know of.
    (void)remove_file(partial.name);
    hide_partial_name(partial.slot);
    partial.name.clear();
    errno = error;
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

partial_output::~partial_output()
{
    (void)file_.close();
    drop_partial_name(temporary_);
}

namespace {

/// Closes the complete partial output and renames it to `name`; 0, or -1
/// with the partial output still there.
int close_and_rename(partial_name& temporary, file& content, const std::string& name)
{
    // A failed close can be the first report of a failed write.
    if (content.close() != 0 || rename_replacing(temporary.name, name) != 0)
        return -1;
    forget_partial_name(temporary);
    return 0;
}

/// The old file of a name that a pair placement replaces, kept until both
/// new files stand.
struct old_copy {
    partial_name kept;
    /// Moved aside rather than linked: the name itself is then empty.
    bool moved_aside = false;
};

/// Keeps the old file of `name`, if there is one, under a partial name: as
/// a second link to it where the file system has them, else moved aside.
/// 0 (with `old.kept` empty when there was none), or -1.
int keep_old_copy(const std::string& name, old_copy& old)
{
    if (claim_partial_name([&name](const std::string& kept) { return link_file(name, kept); }, old.kept) == 0)
        return 0;
    if (errno == ENOENT)
        return 0;
    // No second links here (a FAT file system, say): the old file moves
    // aside, and the name stays empty until the new file takes it. Only a
    // file that opens moves, never a directory.
    int error = errno;
    file old_file;
    if (open_for_reading(name, old_file) != 0) {
        errno = error;
        return -1;
    }
    (void)old_file.close();
    if (claim_partial_name([&name](const std::string& kept) { return rename_replacing(name, kept); }, old.kept) == 0) {
        old.moved_aside = true;
        return 0;
    }
    return errno == ENOENT ? 0 : -1;
}

/// Gives `name` its old file again, or none if it had none; errno is kept.
void restore_old_copy(const std::string& name, old_copy& old)
{
    int error = errno;
    if (old.kept.name.empty())
        (void)remove_file(name);
    else if (rename_replacing(old.kept.name, name) == 0)
        forget_partial_name(old.kept);
    errno = error;
}

/// Puts one fork of a pair in place, keeping the old file of its name in
/// `old`; on failure the name is as it was. 0 or -1.
int put_in_place(partial_name& temporary, file& content, const std::string& name, old_copy& old)
{
    if (keep_old_copy(name, old) != 0)
        return -1;
    if (close_and_rename(temporary, content, name) == 0)
        return 0;
    int error = errno;
    if (old.moved_aside)
        restore_old_copy(name, old);
    else
        drop_partial_name(old.kept);
    errno = error;
    return -1;
}

} // namespace

int place_partial(partial_output& partial, const std::string& name)
{
    if (name_partial(partial) != 0 || close_and_rename(partial.temporary_, partial.file_, name) != 0) {
        drop_partial_name(partial.temporary_);
        return -1;
    }
    return 0;
}

int place_pair(partial_output& first, const std::string& first_name, partial_output& second,
               const std::string& second_name)
{
    if (name_partial(first) != 0)
        return -1;
    if (name_partial(second) != 0)
        return -2;
    placement_hold hold;
    old_copy first_old;
    old_copy second_old;
    if (put_in_place(first.temporary_, first.file_, first_name, first_old) != 0)
        return -1;
    if (put_in_place(second.temporary_, second.file_, second_name, second_old) != 0) {
        restore_old_copy(first_name, first_old);
        return -2;
    }
    drop_partial_name(first_old.kept);
    drop_partial_name(second_old.kept);
    return 0;
}

} // namespace platform
