#include "audio/processing/ProcessProgressPanel.h"

#include <atomic>

namespace tl {

namespace {

class QuietPanel : public ProcessProgressPanel {
public:
    void show(const std::string&, int, bool) override {}
    void update(const std::string&, int) override {}
    bool cancelState() const override { return false; }
    void close() override {}
};

QuietPanel quietPanel;
std::atomic<ProcessProgressPanel*> installed{nullptr};

}  // namespace

ProcessProgressPanel& ProcessProgressPanel::shared() {
    ProcessProgressPanel* panel = installed.load(std::memory_order_acquire);
    return panel ? *panel : quietPanel;
}

void ProcessProgressPanel::setShared(ProcessProgressPanel* panel) { installed.store(panel, std::memory_order_release); }

}  // namespace tl
