// The turn that runs take at placing files in the current directory, made
// of the platform's steps: the signals are held off, what the turn is taken
// on is opened and waited for, and checked to be still the directory's,
// again while it turns out not to be.
#pragma once

#include <functional>
#include <string>

#include "platform/platform.h"

namespace place {

/// The turn, given back when it goes out of scope. Once asked for, whether
/// or not it could be had, the signals stay held off until
/// platform::let_signals_in() (or the process's end), so that a placement
/// is never seen half done.
class placement_turn {
public:
    placement_turn() = default;
    placement_turn(const placement_turn&) = delete;
    placement_turn& operator=(const placement_turn&) = delete;
    ~placement_turn() { platform::close_turn(handle_, held_); }

    /// Whether the turn is this run's; when not, `reason` says why.
    [[nodiscard]] bool held() const { return held_; }
    [[nodiscard]] const std::string& reason() const { return reason_; }

private:
    friend int take_turn(placement_turn& turn, const std::function<void(const std::string&)>& on_wait);
    platform::turn_handle handle_ = -1;
    bool held_ = false;
    std::string reason_;
};

/// How long a run waits for the turn quietly before it says so, in
/// milliseconds.
inline constexpr int quiet_wait_ms = 1000;

/// Waits for the turn. Once the wait has lasted about a second, `on_wait` is
/// called, once, with what holds it ("process 1234 (make)", or "" where that
/// cannot be told); signals end the run while it waits, as anywhere else.
/// 0 with the turn held; -1 when no turn can be had (a lock that cannot be
/// opened or used, or a file system that refuses locks), turn.reason() saying
/// why: the run may still place its files, but runs at once are then not
/// kept apart, and it must check what its names hold once it has placed
/// them.
[[nodiscard]] int take_turn(placement_turn& turn, const std::function<void(const std::string&)>& on_wait);

} // namespace place
