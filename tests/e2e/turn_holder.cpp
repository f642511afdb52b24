// A helper for the end-to-end cases: takes the turn at placing files in the
// current directory, as a run of the tool would, says "held" on standard
// output, and keeps the turn until its standard input ends. Through it a
// case holds the turn for as long as it likes, on every platform, and shows
// that a run of the tool waits for it.
#include <cstdio>
#include <string>

#include "place/turn.h"

int main()
{
    place::placement_turn turn;
    if (place::take_turn(turn, [](const std::string&) {}) != 0) {
        std::fprintf(stderr, "turn_holder: no turn: %s\n", turn.reason().c_str());
        return 1;
    }
    std::puts("held");
    (void)std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    return 0;
}
