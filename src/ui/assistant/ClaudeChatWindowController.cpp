#include "ui/assistant/ClaudeChatWindowController.h"

#include <QPointer>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWidget>

#include "assistant/ClaudeChatEngine.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"

namespace tl {
namespace {

QPointer<QWidget>& shared() {
    static QPointer<QWidget> window;
    return window;
}

QString label(ClaudeChatEngine::Entry::Kind kind) {
    using Kind = ClaudeChatEngine::Entry::Kind;
    switch (kind) {
    case Kind::user: return "You";
    case Kind::assistant: return "Vessa";
    case Kind::tool: return "Tool";
    case Kind::error: return "Error";
    case Kind::status: return "Note";
    }
    return {};
}

void showTranscript(QTextBrowser* view, const ClaudeChatEngine& chat) {
    QString html;
    for (const auto& entry : chat.entries())
        html += "<p><b>" + label(entry.kind) + "</b><br/>" +
                QString::fromStdString(entry.text).toHtmlEscaped().replace("\n", "<br/>") + "</p>";
    view->setHtml(html);
    view->moveCursor(QTextCursor::End);
}

QWidget* makeWindow() {
    auto* window = new QWidget(nullptr, Qt::Window);
    window->setObjectName("vessaChatWindow");
    window->setWindowTitle("Vessa Sonic Agent");
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(440, 600);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, HiveScheme::current().ground);
    palette.setColor(QPalette::Base, HiveScheme::current().ground);
    palette.setColor(QPalette::Text, hiveText);
    window->setPalette(palette);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(12, 12, 12, 12);
    auto* transcript = new QTextBrowser(window);
    transcript->setObjectName("transcript");
    transcript->setFrameShape(QFrame::NoFrame);
    transcript->setFont(hiveFont(13, QFont::Normal));
    layout->addWidget(transcript);
    ClaudeChatEngine& chat = ClaudeChatEngine::shared();
    QObject::connect(&chat, &ClaudeChatEngine::entriesChanged, transcript, [transcript, &chat] { showTranscript(transcript, chat); });
    showTranscript(transcript, chat);
    return window;
}

}  // namespace

void ClaudeChatWindowController::openWindow() {
    if (!shared()) shared() = makeWindow();
    shared()->show();
    shared()->raise();
    shared()->activateWindow();
}

QWidget* ClaudeChatWindowController::window() { return shared(); }

}  // namespace tl
