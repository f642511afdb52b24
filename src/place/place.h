// Placing the copies: a copy is written to a partial output that takes its
// tagged name only once complete, alone or any number as one (a data fork
// and its resource fork, say), with every step undone when a later one
// fails. Built on the primitives of the platform layer, so that it is
// written once for every system; the turn that runs take and the signal
// handlers that remove partial files are the platform layer's.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "place/turn.h"
#include "platform/platform.h"

namespace place {

/// A partial file's name and the slot that shows it to the handlers that
/// remove partial files.
struct partial_name {
    std::string name;
    int slot = -1;
};

/// How place_pair ended.
enum class pair_status {
    placed,           ///< both names hold the new files
    first_not_placed, ///< `first` could not be placed (errno set)
    second_not_placed ///< `second` could not be placed (errno set)
};

struct output_to_place;
struct files_placement;

/// The copy while it is being written: a new file in the current directory
/// that takes the tagged name only through place_partial or place_pair, once
/// complete. Where the system can (Linux with O_TMPFILE) it has no name at
/// all until then, and is linked straight to a tagged name that is free;
/// elsewhere, and to replace an old file, it is (or becomes) a partial file
/// named brimwell-partial-PID-N.tmp, which the signal guard removes. Going
/// out of scope unplaced closes and removes it, so a failed run leaves no
/// trace.
class partial_output {
public:
    partial_output() = default;
    partial_output(const partial_output&) = delete;
    partial_output& operator=(const partial_output&) = delete;
    ~partial_output();

    /// Where the content is written.
    [[nodiscard]] platform::file& content() { return file_; }

private:
    friend int create_partial(partial_output& created, const platform::file& like);
    friend int install(partial_output& partial, const std::string& name);
    friend int place_partial(partial_output& partial, const std::string& name, const placement_turn& turn);
    friend files_placement place_files(std::span<const output_to_place> outputs, const placement_turn& turn);
    friend bool holds(const partial_output& placed, const std::string& name);
    platform::file file_;
    /// Empty while the file has no name of its own.
    partial_name temporary_;
    /// The file, as placed, for holds(): held open where the system can,
    /// else the identity it had when placed.
    platform::file kept_;
    platform::file_identity identity_;
};

/// Creates the partial output, empty. On POSIX it gets the permission bits
/// of `like` (read, write and execute for user, group and others), less the
/// umask, as cp gives a new copy; on Windows the permissions a new file
/// gets. 0 or -1.
[[nodiscard]] int create_partial(partial_output& created, const platform::file& like);

/// Closes the complete partial output and gives it `name`, replacing any
/// file of that name as one step, so that `name` is always either the old
/// file or the whole new one; 0 or -1 (the partial output is then removed).
/// Called with the turn taken (see take_turn).
[[nodiscard]] int place_partial(partial_output& partial, const std::string& name,
                                const placement_turn& turn);

/// Whether `name` holds the file that `placed` became, as place_partial or
/// place_pair placed it.
[[nodiscard]] bool holds(const partial_output& placed, const std::string& name);

/// What place_pair could not undo or clear away, when it could not: `error`
/// (an errno value, 0 when all went through) and, if the old file of the
/// first name could not be put back (or, once the pair stands, removed), the
/// partial name it is kept under. After a failure with `kept` empty, the
/// first name had no old file and the new one stays there.
struct pair_undo {
    int error = 0;
    std::string kept;
};

/// Places two complete partial outputs as one: placed, both names hold the
/// new files; when either could not be placed, both names are as they
/// were, an old file back in its place and an absent name absent again,
/// unless the undo itself failed, which `undo` then says (as it says an old
/// file that the pair, placed, could not remove). The old file of `first_name` is
/// moved aside to a partial name claimed for it alone until both new files
/// stand; the old file of `second_name` is replaced in one step, last.
/// Called with the turn taken (see take_turn), so that the
/// handlers wait until the two stand or are undone, and no other run places
/// files meanwhile. A run killed outright in between may leave the old first
/// file under its partial name, and the new first beside the old second.
[[nodiscard]] pair_status place_pair(partial_output& first, const std::string& first_name, partial_output& second,
                                     const std::string& second_name, const placement_turn& turn, pair_undo& undo);

/// One output of a placement: the complete partial output and the name
/// it takes.
struct output_to_place {
    partial_output& partial;
    const std::string& name;
};

/// How place_files ended: the output that could not be placed (errno in
/// `error`), -1 when every name holds its new file; and, a name at a time,
/// what its undo could not put back or, once all stand, clear away (see
/// pair_undo).
struct files_placement {
    int failed = -1;
    int error = 0;
    std::vector<std::pair<std::string, pair_undo>> undone;
};

/// Places any number of complete partial outputs as one: every name holds
/// its new file, or every name is as it was (an old file back in its
/// place, an absent name absent again) unless an undo itself failed, which
/// `undone` says. The old files of every name but the last are moved aside
/// to partial names claimed for them alone until every new file stands;
/// the last name, the one readers look for first, changes last, in one
/// step; the old files kept aside are removed once all stand. Called with
/// the turn taken (see take_turn).
[[nodiscard]] files_placement place_files(std::span<const output_to_place> outputs, const placement_turn& turn);

/// A partial file that could not be removed, and why (an errno value).
struct left_file {
    std::string name;
    int error = 0;
};

/// The partial files of this run that could not be removed so far, which
/// are then no longer the run's to remove; each is handed out once.
[[nodiscard]] std::vector<left_file> take_left_behind();

} // namespace place
