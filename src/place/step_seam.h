// Where the tests reach into a placement: before each step (each rename,
// link, close and removal a placement makes) it asks whether that step is
// to fail. The tool's library answers no, always (step_seam.cpp); the unit
// tests link an answer of their own in its place, which fails the steps
// they choose, so that every fallback and every undo can be driven.
#pragma once

namespace place {

/// Whether the next step of a placement fails before it is tried, and if
/// so with which errno (`error`).
[[nodiscard]] bool next_step_fails(int& error);

} // namespace place
