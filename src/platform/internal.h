// Inside the platform layer only: what the two implementations share (the
// names of the run's partial files as the signal or console handler sees
// them, the claiming of such a name, the placing of partial outputs, in
// common.cpp) and the primitives each implements for it (posix.cpp,
// windows.cpp), with the same status convention as platform.h.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {

// ---- Implemented once for each system.

/// This process's id, for the partial names.
[[nodiscard]] long current_process();

/// Writes some of `bytes`, retrying interrupted writes; the count written,
/// or -1.
[[nodiscard]] std::int64_t write_some(file& to, std::span<const std::uint8_t> bytes);

/// Gives a partial output that has no name yet a partial name (POSIX, for a
/// file made with O_TMPFILE); 0 or -1.
[[nodiscard]] int name_partial(partial_output& partial);

/// Gives the open, unnamed `content` (POSIX, O_TMPFILE) the name `name`,
/// which must be free: EEXIST when something has it. First it closes a
/// second descriptor of the file, which reports a failed write as closing
/// the file would, so that a name never goes to a copy whose close would
/// fail. Where files always have a name (Windows), -1 with EINVAL.
[[nodiscard]] int link_unnamed(file& content, const std::string& name);

/// Renames `from` to `to`, replacing a file of that name as one step.
/// Where a file held open elsewhere cannot be renamed or replaced
/// (Windows), it is tried again for a quarter of a second first.
[[nodiscard]] int rename_replacing(const std::string& from, const std::string& to);

/// Renames `from` to `to` only if nothing has that name (EEXIST otherwise),
/// as one step, tried again as rename_replacing is. EINVAL where the system
/// or the file system cannot rename without replacing (a FAT file system
/// through FUSE, say).
[[nodiscard]] int rename_if_absent(const std::string& from, const std::string& to);

/// Creates an empty file under `name`, only if nothing has that name
/// (EEXIST otherwise); 0 or -1.
[[nodiscard]] int make_empty_file(const std::string& name);

/// Which file `opened` is, and which file `name` holds; 0 or -1.
[[nodiscard]] int identify(const file& opened, file_identity& identity);
[[nodiscard]] int identify_name(const std::string& name, file_identity& identity);

/// A seam for the tests: the steps of a placement (each rename, link,
/// close and removal it makes, counted from 0 as next_step says) whose bit
/// is set in `failing_steps` fail with errno `error` before they are
/// tried, so that every fallback and every undo can be driven.
struct placement_seam_state {
    std::uint32_t failing_steps = 0;
    std::uint32_t next_step = 0;
    int error = EIO;
};
inline placement_seam_state placement_seam;

// ---- The partial names the handlers see, shared by both.

/// How many partial names can be shown at once: the run's two forks and,
/// while a pair is placed, the old resource fork, with one to spare. A name claimed past that
/// fails with EMFILE, so that there is never a partial file the handler
/// does not know of.
inline constexpr int partial_name_slot_count = 4;

/// Room for one name, its NUL included; partial names need about 40.
inline constexpr std::size_t partial_name_room = 64;

/// One name as the handler sees it. The run's thread writes a free slot and
/// then shows it; a handler takes a shown slot before it reads the name, and
/// the run's thread only hides (frees) a slot that is still shown, so
/// neither ever reads a name the other is writing. The storage lives as long
/// as the process.
struct partial_name_slot {
    enum : int { free, writing, shown, taken };
    std::atomic<int> state{free};
    char name[partial_name_room] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may only use lock-free atomics");

inline partial_name_slot partial_name_slots[partial_name_slot_count];

/// Shows `name` to the handlers; the slot, or -1 with errno EMFILE when all
/// are in use (ENAMETOOLONG for a name longer than a slot holds).
[[nodiscard]] int show_partial_name(const std::string& name);

/// Hides the name in `slot` (if it is still shown) and sets `slot` to -1.
/// Call it once the file is gone or has its final name.
void hide_partial_name(int& slot);

/// Calls remove(name) for every name shown, each at most once; fit for a
/// handler as long as `remove` is.
template <class remove_function>
void remove_shown_names(remove_function remove)
{
    for (partial_name_slot& slot : partial_name_slots) {
        int expected = partial_name_slot::shown;
        if (slot.state.compare_exchange_strong(expected, partial_name_slot::taken))
            remove(slot.name);
    }
}

/// The next partial name of this process, brimwell-partial-PID-N.tmp: each
/// call gives a new N, whatever the name is claimed for.
[[nodiscard]] std::string next_partial_name();

/// Makes a partial file appear under the first free name
/// brimwell-partial-PID-N.tmp through `make`, which returns 0, or -1 with
/// errno set (EEXIST: try the next name), and shows the name claimed to the
/// handlers; 0, or -1 with errno set.
template <class make_function>
int claim_partial_name(make_function make, partial_name& claimed)
{
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = next_partial_name();
        // Shown before it exists, so that no moment passes with a file the
        // handler does not know of.
        int slot = show_partial_name(name);
        if (slot < 0)
            return -1;
        if (make(name) == 0) {
            claimed = partial_name{std::move(name), slot};
            return 0;
        }
        int error = errno;
        hide_partial_name(slot);
        errno = error;
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

/// Closes the complete partial output and gives it `name`: linked straight
/// to it when the output is unnamed and the name free, else renamed over
/// it; with `identify`, notes first which file it is, for holds(). 0, or -1
/// with `name` as it was and the partial output (named or not) left to its
/// owner. Shared by both placements.
[[nodiscard]] int install(partial_output& partial, const std::string& name, bool identify);

/// Removes a partial file of this run; where that fails but for a file
/// already gone, notes it for take_left_behind(). errno is kept.
void remove_partial_file(const std::string& name);

/// Removes the named partial file, if there is one, and hides its name;
/// errno is kept.
void drop_partial_name(partial_name& partial);

/// Forgets a partial name whose file now has its final name.
void forget_partial_name(partial_name& partial);

} // namespace platform
