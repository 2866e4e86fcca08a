#include "ui/preferences/QuitGuard.h"

namespace tl {
namespace {
bool bypassed = false;
}

void QuitGuard::setBypass(bool bypass) { bypassed = bypass; }
bool QuitGuard::bypass() { return bypassed; }

}  // namespace tl
