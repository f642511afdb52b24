// The tool's answer to the placement's seam: no step fails but by itself.
#include "place/step_seam.h"

namespace place {

bool next_step_fails(int&)
{
    return false;
}

} // namespace place
