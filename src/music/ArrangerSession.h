#pragma once
// The shared Arranger session: the song the Arranger room is making. What exists so far is what
// the tool dock reads to tell whether the Arranger is at work. Main thread only.

namespace tl {

class ArrangerSession {
public:
    // Made on first use, kept for the life of the process.
    static ArrangerSession& shared();

    bool busy = false;     // a plan or a render is being worked out
    bool running = false;  // the arrangement is playing

private:
    ArrangerSession() = default;
};

}  // namespace tl
