// Taking the turn at placing files, over the platform's steps.
#include "place/turn.h"

#include <utility>

namespace place {

int take_turn(placement_turn& turn, const std::function<void(const std::string&)>& on_wait)
{
    // From here to the run's end: a placement is never seen half done.
    (void)platform::hold_off_signals();
    // Said once, though the run may wait more than once.
    bool said = false;
    for (int tries = 0; tries < 1000 && turn.reason_.empty(); ++tries) {
        if (platform::open_turn(turn.handle_, turn.reason_) != 0)
            break;
        platform::turn_wait waited = platform::wait_for_turn(turn.handle_, quiet_wait_ms, turn.reason_);
        if (waited == platform::turn_wait::held_elsewhere) {
            if (!std::exchange(said, true))
                on_wait(platform::turn_holder(turn.handle_));
            waited = platform::wait_for_turn(turn.handle_, -1, turn.reason_);
        }
        if (waited != platform::turn_wait::taken)
            break;
        if (platform::turn_is_current(turn.handle_)) {
            turn.held_ = true;
            return 0;
        }
        platform::close_turn(turn.handle_, false);
    }
    if (turn.reason_.empty())
        turn.reason_ = "it was replaced again and again while this run waited for it";
    platform::close_turn(turn.handle_, false);
    return -1;
}

} // namespace place
