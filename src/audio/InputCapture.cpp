#include "audio/InputCapture.h"

#include <atomic>

namespace tl {

namespace {
std::atomic<InputCapture*> installedCapture{nullptr};
}

InputCapture* InputCapture::installed() { return installedCapture.load(std::memory_order_acquire); }

void InputCapture::install(InputCapture* capture) { installedCapture.store(capture, std::memory_order_release); }

}  // namespace tl
