// Linked into the unit tests in place of the tool's answer, which never
// fails a step.
#include "placement_seam.h"

#include "place/step_seam.h"

namespace place {

bool next_step_fails(int& error)
{
    const std::uint32_t number = placement_seam.next_step++;
    if (number >= 32 || (placement_seam.failing_steps >> number & 1u) == 0)
        return false;
    error = placement_seam.error;
    return true;
}

} // namespace place
