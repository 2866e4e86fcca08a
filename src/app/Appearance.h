#pragma once
// The program is dark throughout: one dark palette for every window, set once at start-up.
// Main thread.

namespace tl {

void updateAppearnence();

}  // namespace tl
