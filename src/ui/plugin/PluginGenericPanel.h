#pragma once
// The plug-in window's view for a plug-in without an X11 window of its own, or one that runs in
// a separate process: a grid of Hive controls, one per control input, each with the port's name
// and its value. A change made here sets the unit's parameter; a change made elsewhere (a preset,
// the opener) moves the control. Main thread.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QLabel;

namespace tl {

class PluginUnit;

class PluginGenericPanel : public QWidget {
public:
    explicit PluginGenericPanel(std::shared_ptr<PluginUnit> unit, QWidget* parent = nullptr);
    ~PluginGenericPanel() override;

    // The control of a parameter by address, and the text under it; nullptr for an unknown one.
    QWidget* controlFor(uint32_t address) const;
    QString valueTextFor(uint32_t address) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    struct Cell {
        QWidget* control = nullptr;
        QLabel* valueText = nullptr;
        std::function<void(float)> show;   // moves the control to a value without telling the unit
    };
    void userSet(uint32_t address, float value);
    void unitChanged(uint32_t address, float value);

    std::shared_ptr<PluginUnit> unit_;
    std::map<uint32_t, Cell> cells_;
    uint64_t observerToken_ = 0;
};

}  // namespace tl
