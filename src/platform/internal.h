// Inside the platform layer only: what the two implementations share
// (common.cpp: the names the handlers remove, writing a whole buffer,
// closing a file, checking an output name, taking the turn) and the
// primitives each implements for it (posix.cpp, windows.cpp), with the
// same status convention as platform.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "platform/platform.h"

namespace platform {

// ---- Implemented once for each system.

/// Writes some of `bytes`, retrying interrupted writes; the count written,
/// or -1.
[[nodiscard]] std::int64_t write_some(file& to, std::span<const std::uint8_t> bytes);

/// Closes `descriptor`; 0 or -1. A close that a signal interrupted counts
/// as done: the descriptor is gone.
[[nodiscard]] int close_descriptor(int descriptor);

/// What a name that may become the output holds now.
enum class name_state {
    absent,   ///< nothing, or nothing the system will say more of
    present,  ///< `identity` and `directory` are filled
    refused   ///< the system rejects the name; errno says why
};

/// Looks at `name` for check_output_name, following a link there.
[[nodiscard]] name_state examine_output_name(const std::string& name, file_identity& identity, bool& directory);

/// How long a run waits for the turn quietly before it says so, in
/// milliseconds.
inline constexpr int quiet_wait_ms = 1000;

// The steps of taking the turn, which take_turn (common.cpp) calls in
// order: first the handlers are made to wait; then, as often as the turn
// turns out not to be current, it is opened, waited for, and checked. A
// step that fails says why in `reason`. `handle` is what the system holds
// the turn by, -1 for nothing.

/// Makes the handlers that remove partial files wait (on POSIX every signal
/// that can be held off); whether it could.
[[nodiscard]] bool hold_off_handlers();

/// Lets them run again; a signal that came meanwhile is delivered now.
/// Nothing when they are not held off.
void let_handlers_run();

/// Whether, while the handlers are held off, a signal that ends the run
/// waits for them.
[[nodiscard]] bool handler_waiting();

/// Opens what the turn is taken on (makes it, where it must); 0 or -1.
[[nodiscard]] int open_turn(std::intptr_t& handle, std::string& reason);

/// Waits for the turn `wait_ms` milliseconds, or as long as it takes for
/// -1, letting the handlers run while it waits: 0 taken, 1 still held
/// elsewhere, -1 failed.
[[nodiscard]] int wait_for_turn(std::intptr_t handle, int wait_ms, std::string& reason);

/// Whether the turn taken is still the directory's (a lock file not
/// removed or replaced meanwhile).
[[nodiscard]] bool turn_is_current(std::intptr_t handle);

/// What holds the turn, "process 1234 (make)", or "" where the system
/// cannot tell.
[[nodiscard]] std::string turn_holder(std::intptr_t handle);

/// Gives the turn back; `held` when it was taken, so that its holder may
/// clear it away first, which it does only while it is still the
/// directory's (a lock file made since by another run is that run's).
/// Sets `handle` to -1.
void close_turn(std::intptr_t& handle, bool held);

// ---- The partial names the handlers see, shared by both.

/// How many partial names can be shown at once: the run's two forks and,
/// while a pair is placed, the old resource fork, with one to spare.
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

} // namespace platform
