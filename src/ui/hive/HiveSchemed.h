#pragma once
// A container whose content is built anew by its maker whenever the Hive scheme or text size
// changes (the store's generation grows), so nothing of the old content survives and everything
// inside picks up the new colours and font sizes. Main thread.
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tl {

class HiveSchemeStore;

class HiveSchemed : public QWidget {
public:
    using Maker = std::function<QWidget*()>;
    HiveSchemed(HiveSchemeStore& store, Maker content, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

private:
    void rebuild();

    Maker make_;
    QPointer<QWidget> content_;
};

}  // namespace tl
