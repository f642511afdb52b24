// A helper for the end-to-end cases: takes the turn at placing files in the
// current directory, as a run of the tool would, says "held" on standard
// output, and keeps the turn until its standard input ends. Through it a
// case holds the turn for as long as it likes, on every platform, and shows
// that a run of the tool waits for it. An "x" on its standard input ends it
// at once, holding the turn, as a run killed outright ends: nothing is given
// back (on Windows its mutex is left abandoned).
#include <cstdio>
#include <cstdlib>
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
    for (int c = std::getchar(); c != EOF; c = std::getchar())
        if (c == 'x')
            std::_Exit(0);
    return 0;
}
