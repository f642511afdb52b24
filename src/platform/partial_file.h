// Inside the platform layer only: the naming of the temporary file a copy
// is written to, shared by both implementations.
#pragma once

#include <cerrno>
#include <string>
#include <utility>

#include "platform/platform.h"

namespace platform {

/// Creates the first of brimwell-partial-PROCESS-N.tmp that does not exist
/// yet in the current directory, through `open_new`, which creates a file
/// exclusively and returns its descriptor, or -1 with errno set. The name
/// says what the file is, should a run that is killed leave it behind.
template <class open_function>
int create_partial_file(long process, open_function open_new, file& created, std::string& temporary_name)
{
    static unsigned attempt = 0;
    for (int tries = 0; tries < 100; ++tries) {
        std::string name =
            "brimwell-partial-" + std::to_string(process) + "-" + std::to_string(attempt++) + ".tmp";
        int descriptor = open_new(name);
        if (descriptor >= 0) {
            created = file(descriptor);
            temporary_name = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return -1;
    }
    return -1;
}

} // namespace platform
