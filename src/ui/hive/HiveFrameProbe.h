#pragma once
// Frame probes let automation find Hive buttons on screen: an invisible probe laid over a widget
// reports the widget's frame under a key (a button's help text) into one process-wide registry
// whenever it is resized or moved, its window is shown, or its key changes. Probes exist only
// when TONALITH_TEST_HOOKS is exactly "1". Frames are in the window's own coordinates with the
// origin at its top-left corner, as Qt places widgets; the window is named by its native window
// id. A report reaches the registry from a block queued on the main thread, after the layout pass
// that made it. Entries are only added or overwritten (the latest report for a key wins), never
// removed. Main thread.
#include <QRectF>
#include <QWidget>
#include <map>
#include <optional>
#include <string>

namespace tl {

// The automation switch: TONALITH_TEST_HOOKS is exactly "1" (read once per process).
bool hiveTestHooksEnabled();

struct HiveFrame {
    QRectF rect;          // in window coordinates, points
    quint64 window = 0;   // the native id of the window
};

class HiveFrameRegistry {
public:
    void record(const std::string& key, const HiveFrame& frame) { frames_[key] = frame; }
    std::optional<HiveFrame> lookUp(const std::string& key) const;
    const std::map<std::string, HiveFrame>& entries() const { return frames_; }

private:
    std::map<std::string, HiveFrame> frames_;
};

HiveFrameRegistry& hiveFrameRegistry();

// Covers its parent, takes no clicks, and reports the parent's frame; a probe whose window is not
// shown reports nothing until it is.
class HiveFrameProbe : public QWidget {
public:
    HiveFrameProbe(const QString& key, QWidget* parent);

    QString key() const { return key_; }
    void setKey(const QString& key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent*) override;

private:
    void report();

    QString key_;
};

}  // namespace tl
