#pragma once
// A plug-in's own X11 window inside ours: the plug-in's LV2 UI library is loaded in this process
// and given this widget's native window as its parent. What the UI writes to a control port sets
// the unit's parameter; a change made elsewhere is sent to the UI. The UI is driven by an idle
// call every 30 ms. Only under the X11 platform, and never for a plug-in that runs in a separate
// process (its UI would load here the very library that crashed us). Main thread.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "audio/hosting/Lv2Controls.h"

namespace tl {

class PluginUnit;

class PluginX11View : public QWidget {
public:
    // True when this process shows windows through X11.
    static bool platformHasX11();

    // Loads and instantiates the UI; nullptr (and a log line) when it needs a feature this host
    // lacks, cannot be loaded or refuses to start.
    static PluginX11View* create(std::shared_ptr<PluginUnit> unit, const Lv2X11Ui& ui, QWidget* parent = nullptr);
    ~PluginX11View() override;

    // Called when the UI asks to be closed (its idle call answered non-zero).
    void setOnCloseRequest(std::function<void()> onClose) { onClose_ = std::move(onClose); }

    QSize sizeHint() const override { return uiSize_; }

private:
    PluginX11View(std::shared_ptr<PluginUnit> unit, QWidget* parent);
    bool start(const Lv2X11Ui& ui);
    void resizeUi(int width, int height);
    void unitChanged(uint32_t address, float value);
    void sendToUi(uint32_t address, float value);
    static void writeFromUi(void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer);

    struct Host;
    std::shared_ptr<PluginUnit> unit_;
    std::unique_ptr<Host> host_;
    QTimer idleTimer_;
    QSize uiSize_{400, 300};
    std::map<uint32_t, float> lastFromUi_;   // what the UI itself wrote, so it is not echoed back
    uint64_t observerToken_ = 0;
    std::function<void()> onClose_;
};

}  // namespace tl
