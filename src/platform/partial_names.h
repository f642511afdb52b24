// Inside the platform layer only: the names of this run's partial files (a
// data fork and a resource fork at most), which a signal handler (POSIX) or
// console control handler (Windows, on a thread of its own) removes. Only
// the run's one thread changes them; a handler only reads them.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {

/// A slot is null while it holds no name.
inline const char* volatile partial_names_for_signals[2] = {nullptr, nullptr};

/// Shows `name` to the handler, or (with nullptr) hides the slot that
/// holds `held`.
inline void show_to_signals(const char* name, const char* held = nullptr)
{
    for (const char* volatile& slot : partial_names_for_signals)
        if (slot == held) {
            slot = name;
            return;
        }
}

/// Calls remove(name) for every name shown; fit for a handler as long as
/// `remove` is.
template <class remove_function>
void remove_shown_names(remove_function remove)
{
    for (const char* volatile& slot : partial_names_for_signals) {
        const char* name = slot;
        if (name != nullptr)
            remove(name);
    }
}

/// The next name to try for a partial file of process `process`; the name
/// says what the file is, should a killed run leave it behind.
inline std::string next_partial_name(long process)
{
    static unsigned attempt = 0;
    return "brimwell-partial-" + std::to_string(process) + "-" + std::to_string(attempt++) + ".tmp";
}

/// Makes a partial file of process `process` appear under the first free
/// name brimwell-partial-PID-N.tmp through `make`, which returns 0, or -1
/// with errno set (EEXIST: try the next name), and shows the name claimed
/// to the handler; 0, or -1 with errno set.
template <class make_function>
int claim_partial_name(long process, make_function make, std::string& claimed)
{
    for (int tries = 0; tries < 100; ++tries) {
        std::string name = next_partial_name(process);
        if (make(name) == 0) {
            claimed = std::move(name);
            show_to_signals(claimed.c_str());
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

/// Hides and removes the named partial file, if there is one.
inline void drop_partial_name(std::string& name)
{
    if (name.empty())
        return;
    show_to_signals(nullptr, name.c_str());
    (void)remove_file(name);
    name.clear();
}

/// For a partial file that failed to take its name: removes it and
/// returns -1 with errno as the failure left it.
inline int give_up_partial_name(std::string& name)
{
    int error = errno;
    drop_partial_name(name);
    errno = error;
    return -1;
}

} // namespace platform
