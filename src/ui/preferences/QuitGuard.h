#pragma once
// The guard the quit sequence asks before the program ends. Its bypass lets the coming quit pass
// without its questions: set by the quit sequence once the person has answered, and by the help
// PDF launch, which quits by itself. No editor of this build keeps unsaved changes and there is no
// confirm-before-quitting setting yet, so the bypass is the guard's only state. Main thread.

namespace tl {

class QuitGuard {
public:
    QuitGuard() = delete;
    static void setBypass(bool bypass);
    static bool bypass();
};

}  // namespace tl
