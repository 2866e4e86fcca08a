#pragma once
// The credits window: the version, and a scrolling credits text (the libraries the program uses
// with their licences) that ends with the GNU Lesser General Public License of the MP3 encoder
// library, LAME. A sparkling animation runs behind its contents. Built in code with the two fields
// a designer would lay out: the version text and the place the credits go. Main thread.
#include <QWidget>

class QLabel;
class QTextBrowser;

namespace tl {

class AboutViewController : public QWidget {
public:
    static constexpr const char* autosaveName = "Tonalith About";
    static constexpr int minimumContentWidth = 774;
    static constexpr int minimumContentHeight = 598;

    // A new, not yet shown window with its contents filled in; the caller owns it.
    static AboutViewController* create();

    QLabel* versionString() const { return versionString_; }
    // Marks where the credits go; hidden once the credits' scrolling text takes its place.
    QLabel* creditsTextField() const { return creditsTextField_; }
    // The scrolling credits, none until loaded.
    QTextBrowser* credits() const { return credits_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    AboutViewController();
    void windowDidLoad();
    void loadCredits();

    QLabel* versionString_ = nullptr;
    QLabel* creditsTextField_ = nullptr;
    QTextBrowser* credits_ = nullptr;
    QWidget* animation_ = nullptr;
};

}  // namespace tl
