#include "ui/processing/ProgressPanelBridge.h"

#include <QString>

#include "audio/processing/ProcessProgressPanel.h"
#include "px/PXProgressView.h"

namespace tl {

namespace {

class SharedPanel : public ProcessProgressPanel {
public:
    void show(const std::string& text, int total, bool showCancel) override {
        panel().showProgressBarMessage(QString::fromStdString(text), total, showCancel);
    }
    void update(const std::string& text, int value) override {
        panel().updateProgressBarMessage(QString::fromStdString(text), value);
    }
    bool cancelState() const override { return panel().shouldCancel(); }
    void close() override { panel().closeProgressBar(); }

private:
    static px::PXProgressView& panel() { return px::PXProgressView::sharedProgressBar(); }
};

}  // namespace

void installProcessProgressPanel() {
    static SharedPanel shared;
    ProcessProgressPanel::setShared(&shared);
}

}  // namespace tl
