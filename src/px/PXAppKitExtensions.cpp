#include "px/PXAppKitExtensions.h"

#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QIcon>
#include <QKeyEvent>
#include <QMimeDatabase>
#include <QPointer>
#include <QScreen>
#include <QTextDocument>

namespace px {

namespace {

// Remembers the input event the application is dispatching, so helpers called while it is
// handled can ask what it was. Installed on the application as it is made.
class CurrentEventTracker final : public QObject {
public:
    using QObject::QObject;

    bool isReturnKeyDown() const { return isKeyDown_ && key_ == Qt::Key_Return; }

    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        // A shortcut is offered its key before (and sometimes instead of) the key press.
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            isKeyDown_ = true;
            key_ = static_cast<QKeyEvent*>(event)->key();
            break;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TouchBegin:
        case QEvent::TouchEnd:
            isKeyDown_ = false;
            key_ = 0;
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool isKeyDown_ = false;
    int key_ = 0;
};

QPointer<CurrentEventTracker>& tracker() {
    static QPointer<CurrentEventTracker> instance;
    return instance;
}

void installCurrentEventTracker() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || tracker()) return;
    tracker() = new CurrentEventTracker(app);
    app->installEventFilter(tracker());
}

bool modifierDown(Qt::KeyboardModifier modifier) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    return QGuiApplication::keyboardModifiers().testFlag(modifier);
}

}  // namespace

// Runs as the application is constructed (or at once when it already exists).
Q_COREAPP_STARTUP_FUNCTION(installCurrentEventTracker)

QPixmap fileImageOfSize(const QSize& size, const std::string& path) {
    if (path.empty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
    const QString file = QString::fromStdString(path);
    QIcon icon = QFileIconProvider().icon(QFileInfo(file));
    if (icon.isNull() || icon.availableSizes().isEmpty()) {
        const QMimeType type = QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension);
        QIcon byType = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        if (!byType.isNull()) icon = byType;
    }
    if (icon.isNull()) icon = QFileIconProvider().icon(QAbstractFileIconProvider::File);
    const qreal ratio = std::max(1.0, screenScaleFactor());
    QPixmap pixmap = icon.pixmap(size, ratio);
    // Icons give at most the size they have; the picture is scaled to the size asked for.
    const QSize pixels = size * ratio;
    if (!pixmap.isNull() && pixmap.size() != pixels) {
        pixmap = pixmap.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
    }
    return pixmap;
}

std::unique_ptr<QTextDocument> attributedStringWithString(const QString& text) {
    auto document = std::make_unique<QTextDocument>();
    document->setPlainText(text);
    return document;
}

bool returnKeyWasPressed() {
    installCurrentEventTracker();
    return tracker() && tracker()->isReturnKeyDown();
}

bool isOptionKeyDownDuringCurrentEvent() { return modifierDown(Qt::AltModifier); }
bool isShiftKeyDownDuringCurrentEvent() { return modifierDown(Qt::ShiftModifier); }
bool isCommandKeyDownDuringCurrentEvent() { return modifierDown(Qt::ControlModifier); }

double screenScaleFactor() {
    static double screenScalingFactor = 0;
    if (screenScalingFactor != 0) return screenScalingFactor;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return 0;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return 0;
    const double ratio = screen->devicePixelRatio();
    if (ratio != 0) screenScalingFactor = ratio;
    return ratio;
}

}  // namespace px
