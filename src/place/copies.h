// The placement of a run's copies as one transaction: the data fork alone,
// or with its resource fork beside it as a pair placed as one; their times
// set before either takes its name; and, once placed, which names do not
// hold this run's files (another run placed beside it with no turn to keep
// them apart). The turn is taken first (turn.h); what went wrong is given
// back as data for the caller to put into words.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "place/place.h"
#include "place/turn.h"
#include "platform/platform.h"

namespace place {

/// How a resource fork is named beside its data fork: as NuLib2 and
/// CiderPress II pair them (NAME#TTAAAAr), or as cadius does
/// (NAME#TTAAAA_ResourceFork.bin).
enum class fork_naming { hash_r, cadius };

/// The name a resource fork goes under beside the copy named `data_name`.
[[nodiscard]] std::string resource_fork_name(const std::string& data_name,
                                             fork_naming naming = fork_naming::hash_r);

/// The copies of a run while they are written and placed.
struct tagged_copies {
    partial_output data;
    std::string data_name;
    /// The resource fork, and its name; the name empty when the input has
    /// none.
    partial_output resource;
    std::string resource_name;
    /// How the resource fork is named, and how one beside a copy without
    /// one is looked for.
    fork_naming naming = fork_naming::hash_r;
    /// The copies whose times could not be set, and why (an errno value).
    std::vector<std::pair<std::string, int>> times_failed;
    /// For a copy without a resource fork: which file stood under
    /// NAME#TTAAAAr when the turn was taken (none: not known), and that
    /// file held open where it could be, so that FAT keeps its number.
    platform::file_identity fork_beside;
    platform::file fork_beside_kept;
};

/// Notes, under the turn, what stands under the resource fork's name beside
/// a copy without one, for names_not_held; whether something does.
[[nodiscard]] bool note_fork_beside(tagged_copies& copies);

/// Sets the input's times on the open copies, after their last write, so
/// that the tagged names never show another time; each copy whose times
/// fail is noted in copies.times_failed, and the placement goes on.
void set_copy_times(tagged_copies& copies, platform::file_time access_time, platform::file_time write_time);

/// How a placement of the copies ended.
enum class copies_status {
    placed,
    data_not_placed,    ///< the data fork could not take its name
    resource_not_placed ///< the resource fork could not take its name, so neither did
};

/// What a placement did: its status, the errno of a failure, and what a
/// pair's undo could not put back or clear away (see pair_undo).
struct copies_placement {
    copies_status status = copies_status::placed;
    int error = 0;
    pair_undo undo;
};

/// Places the copies under `turn` (held or not): the data fork alone, or a
/// pair as one, so that an old pair is never left half replaced.
[[nodiscard]] copies_placement place_copies(tagged_copies& copies, const placement_turn& turn);

/// Once placed: the names of the copies (the resource fork's first) that
/// no longer hold the files this run placed there; for a copy without a
/// resource fork, NAME#TTAAAAr too when it holds a file that did not stand
/// there when the turn was taken (another run's pair, mixed with this copy).
[[nodiscard]] std::vector<std::string> names_not_held(const tagged_copies& copies);

} // namespace place
