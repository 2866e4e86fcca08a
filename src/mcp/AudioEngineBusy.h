#pragma once
// Whether the program is making sound right now: the Library's quick preview, the Tracks player
// with a built mix graph that has lanes, or the Devur preview. Tool handlers ask it before heavy
// audio work and run that work at a lower priority while it is true. The players live in areas
// above this one, so each registers a probe at start-up; the Library preview sets its flag.
// Every function here may be called from any thread.
#include <functional>

namespace tl {

// Set by the Library's quick-preview player when it starts (true) and stops (false).
void setLibraryPreviewPlaying(bool playing);
bool libraryPreviewPlaying();

// Adds a question "is this player making sound?" asked after the Library preview, in the order
// added. A probe takes its own player's lock and no other; it is never called under another lock.
void addAudioBusyProbe(std::function<bool()> probe);

// True while any of the above makes sound; each step under one lock, never two at once.
bool audioEngineBusy();

}  // namespace tl
