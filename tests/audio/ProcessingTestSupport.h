#pragma once
// A progress panel for the processing tests: records what a run shows and presses Cancel after a
// given number of updates; and a scope that installs it as the shared panel.
#include <string>
#include <vector>

#include "audio/processing/ProcessProgressPanel.h"

namespace tl::test {

class RecordingPanel : public ProcessProgressPanel {
public:
    void show(const std::string& text, int total, bool showCancel) override {
        texts.push_back("show " + text + " " + std::to_string(total) + (showCancel ? " cancel" : ""));
    }
    void update(const std::string& text, int value) override {
        texts.push_back(text + " @" + std::to_string(value));
        if (--updatesBeforeCancel == 0) cancelled = true;
    }
    bool cancelState() const override { return cancelled; }
    void close() override {
        texts.push_back("close");
        cancelled = false;
    }
    std::vector<std::string> texts;
    int updatesBeforeCancel = -1;
    bool cancelled = false;
};

struct PanelInstall {
    explicit PanelInstall(ProcessProgressPanel* panel) { ProcessProgressPanel::setShared(panel); }
    ~PanelInstall() { ProcessProgressPanel::setShared(nullptr); }
};

}  // namespace tl::test
