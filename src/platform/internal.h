// Inside the platform layer only: what the two implementations share
// (common.cpp: the names the handlers remove, writing a whole buffer,
// closing a file, checking an output name) and the primitives each
// implements for it (posix.cpp, windows.cpp), with the same status
// convention as platform.h.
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

// ---- The partial names the handlers see, shared by both.

/// How many partial names can be shown at once: each output of a
/// placement and, while they are placed, the old file of each but the
/// last, for up to eight outputs.
inline constexpr int partial_name_slot_count = 16;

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
