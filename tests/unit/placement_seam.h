// The unit tests' side of the placement's seam: the steps of a placement
// (counted from 0 as next_step says) whose bit is set in `failing_steps`
// fail with errno `error` before they are tried.
#pragma once

#include <cerrno>
#include <cstdint>

struct placement_seam_state {
    std::uint32_t failing_steps = 0;
    std::uint32_t next_step = 0;
    int error = EIO;
};

/// Set by a test around the placement it drives; all zero, no step fails.
inline placement_seam_state placement_seam;
