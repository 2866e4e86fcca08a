#include "music/ArrangerSession.h"

namespace tl {

ArrangerSession& ArrangerSession::shared() {
    static auto* session = new ArrangerSession;  // lives as long as the process
    return *session;
}

}  // namespace tl
