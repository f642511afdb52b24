// What both implementations of the platform layer share, built on the
// primitives each one defines (internal.h): the partial names the handlers
// see, closing a file, writing a whole buffer and checking an output name.
#include <cerrno>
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

int file::close()
{
    if (descriptor_ < 0)
        return 0;
    return close_descriptor(std::exchange(descriptor_, -1));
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

int write_at(file& to, std::int64_t offset, std::span<const std::uint8_t> bytes)
{
    return seek_to(to, offset) == 0 ? write_all(to, bytes) : -1;
}

output_check check_output_name(const std::string& name, const file& input)
{
    file_identity existing;
    bool directory = false;
    switch (examine_output_name(name, existing, directory)) {
    case name_state::absent:
        return output_check::may_write;
    case name_state::refused:
        return output_check::refused;
    case name_state::present:
        break;
    }
    if (directory) {
        errno = EISDIR;
        return output_check::refused;
    }
    file_identity source;
    if (identify(input, source) != 0)
        return output_check::refused;
    return existing == source ? output_check::is_the_input : output_check::may_write;
}

} // namespace platform
