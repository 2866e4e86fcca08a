#pragma once
// The bar above the column browser: Back, Up, the path of the folder on show as clickable items
// from the browser's root down (or the whole path for a folder outside the root) and the Deep
// Scan button. It shows a BrowseBarState and reports clicks; what they do is the list's affair.
// Main thread only.
#include <QWidget>

#include <string>

class QHBoxLayout;
class QToolButton;

namespace tl {

struct BrowseBarState;

class BrowseBar : public QWidget {
    Q_OBJECT
public:
    explicit BrowseBar(QWidget* parent = nullptr);

    void apply(const BrowseBarState& state);

    QToolButton* browseBackButton() const { return backButton_; }
    QToolButton* browseUpButton() const { return upButton_; }
    QToolButton* deepScanButton() const { return deepScanButton_; }
    // The shown path items' titles, in order (one item for a folder outside the root).
    QStringList pathItemTitles() const;

signals:
    void backClicked();
    void upClicked();
    void deepScanClicked();
    void pathItemClicked(const QString& folder);

private:
    QToolButton* backButton_ = nullptr;
    QToolButton* upButton_ = nullptr;
    QToolButton* deepScanButton_ = nullptr;
    QWidget* pathControl_ = nullptr;
    QHBoxLayout* pathLayout_ = nullptr;
};

}  // namespace tl
