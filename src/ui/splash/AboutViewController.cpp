#include "ui/splash/AboutViewController.h"

#include <QFile>
#include <QFontDatabase>
#include <QLabel>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextDocumentFragment>
#include <QVBoxLayout>

#include "foundation/VersionText.h"
#include "platform/Resources.h"
#include "ui/shared/AnalyzingAudioAnimation.h"
#include "ui/shared/WindowFrame.h"

namespace tl {
namespace {

// A resource's whole text, or none when it is missing or unreadable.
std::optional<QString> resourceText(std::string_view name, std::string_view extension) {
    const auto url = resourceURL(name, extension);
    if (!url) return std::nullopt;
    QFile file(QString::fromStdString(url->string()));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return QString::fromUtf8(file.readAll());
}

}  // namespace

AboutViewController* AboutViewController::create() {
    auto* controller = new AboutViewController();
    controller->windowDidLoad();
    return controller;
}

AboutViewController::AboutViewController() : QWidget(nullptr, Qt::Window) {
    setWindowTitle("About Tonalith");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    versionString_ = new QLabel(this);
    versionString_->setObjectName("versionString");
    versionString_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(versionString_);
    creditsTextField_ = new QLabel(this);
    creditsTextField_->setObjectName("creditsTextField");
    creditsTextField_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(creditsTextField_, 1);
}

void AboutViewController::windowDidLoad() {
    restoreWindowFrame(this, autosaveName, QSize(minimumContentWidth, minimumContentHeight));
    animation_ = new AnalyzingAudioAnimation(rect(), this);
    animation_->lower();
    versionString_->setText(QString::fromStdString(appVersionString()));
    loadCredits();
}

void AboutViewController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (animation_) animation_->setGeometry(rect());
}

void AboutViewController::loadCredits() {
    if (!creditsTextField_ || !creditsTextField_->parentWidget()) return;

    auto* scroll = new QTextBrowser(creditsTextField_->parentWidget());
    scroll->setObjectName("credits");
    scroll->setReadOnly(true);
    scroll->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    scroll->setOpenExternalLinks(false);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setLineWrapMode(QTextEdit::WidgetWidth);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet("QTextBrowser { background: transparent; }");
    // Takes the field's place in the layout, so it keeps the field's edges as the window resizes.
    if (auto* layout = creditsTextField_->parentWidget()->layout()) layout->replaceWidget(creditsTextField_, scroll);
    creditsTextField_->hide();

    QTextDocument* document = scroll->document();
    // The text sits 2 points in from the sides and 4 from the top and bottom.
    document->setDocumentMargin(0);
    QTextFrameFormat inset = document->rootFrame()->frameFormat();
    inset.setLeftMargin(2);
    inset.setRightMargin(2);
    inset.setTopMargin(4);
    inset.setBottomMargin(4);
    document->rootFrame()->setFrameFormat(inset);
    QTextCursor cursor(document);
    // Qt reads no RTF, so the credits are kept as Qt's rich text (an HTML subset).
    if (const auto credits = resourceText("credits", "html"))
        cursor.insertFragment(QTextDocumentFragment::fromHtml(*credits));
    if (const auto licence = resourceText("LICENSE-LAME-LGPL-2.1", "txt")) {
        // Plain lines from here on, without the spacing of the credits' last paragraph.
        cursor.setBlockFormat(QTextBlockFormat());
        QTextCharFormat heading;
        QFont bold;
        bold.setPointSizeF(11);
        bold.setBold(true);
        heading.setFont(bold);
        cursor.insertText("\n\nGNU Lesser General Public License v2.1 — applies to the LAME library\n\n", heading);
        QTextCharFormat body;
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(9);
        mono.setWeight(QFont::Normal);
        body.setFont(mono);
        cursor.insertText(*licence, body);
    }
    QTextCursor all(document);
    all.select(QTextCursor::Document);
    QTextCharFormat colour;
    colour.setForeground(palette().color(QPalette::Text));
    all.mergeCharFormat(colour);
    scroll->moveCursor(QTextCursor::Start);
    credits_ = scroll;
}

}  // namespace tl
