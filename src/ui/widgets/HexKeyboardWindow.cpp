#include "ui/widgets/HexKeyboardWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QStyle>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "foundation/Settings.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/hive/HiveSchemed.h"
#include "ui/shared/WindowFrame.h"
#include "ui/widgets/HexKeyboardView.h"

namespace tl {
namespace {

constexpr int kOctaves = 7;
constexpr int kBaseNote = 24;  // C1
const QSize kInitialContentSize(820, 216);
const QSize kMinimumContentSize(614, 189);

void paintGround(QWidget* widget) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, HiveScheme::current().ground);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Closing only takes the window off screen, and remembers that the person closed it.
class KeyboardWindow : public QWidget {
public:
    KeyboardWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        Settings::setShowKeyboard(false);
        event->accept();
    }
};

}  // namespace

double hexKeyboardWindowKeySize(double enclosingHeight) { return std::floor(std::max(120.0, enclosingHeight - 8) * 0.5); }

HexKeyboardScrollContainer::HexKeyboardScrollContainer(int numberOfOctaves, double fixedKeySize, int baseMIDINoteForNote0,
                                                       std::function<void(int64_t)> onPress, QWidget* parent)
    : QScrollArea(parent) {
    HexKeyboardView::Options options;
    options.numberOfOctaves = numberOfOctaves;
    options.keySize = fixedKeySize;
    options.highlightDuration = 0.18;
    options.layout = HexKeyboardLayoutMode::piano;
    options.onPress = std::move(onPress);
    options.baseMIDINoteForNote0 = baseMIDINoteForNote0;
    options.showOctaveLabels = true;
    options.lineWidth = 2;
    options.sendNotificationsEnabled = true;
    auto* keyboard = new HexKeyboardView(std::move(options));
    keyboard->setFixedSize(int(std::lround((7.0 * numberOfOctaves + 1) * fixedKeySize)), int(std::lround(2 * fixedKeySize)));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    setWidget(keyboard);
    paintGround(this);
    paintGround(viewport());
    setMinimumSize(0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

std::unique_ptr<HexKeyboardWindowController> HexKeyboardWindowController::create() {
    return std::unique_ptr<HexKeyboardWindowController>(new HexKeyboardWindowController);
}

HexKeyboardWindowController::~HexKeyboardWindowController() { delete window_.data(); }

void HexKeyboardWindowController::showWindow() {
    if (!window_) windowDidLoad();
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void HexKeyboardWindowController::windowDidLoad() {
    auto* window = new KeyboardWindow;
    window_ = window;
    window->setWindowTitle("Keyboard");
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->resize(kInitialContentSize);
    restoreWindowFrame(window, "Keyboard2", kMinimumContentSize);
    paintGround(window);

    // Off screen while another program is active, back when this one is again.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, window, [this](Qt::ApplicationState state) {
        if (!window_) return;
        if (state != Qt::ApplicationActive && window_->isVisible()) {
            hiddenWhileInactive_ = true;
            window_->hide();
        } else if (state == Qt::ApplicationActive && hiddenWhileInactive_) {
            hiddenWhileInactive_ = false;
            window_->show();
        }
    });

    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* enclosing = new QWidget(window);
    enclosingView_ = enclosing;
    paintGround(enclosing);
    layout->addWidget(enclosing);
    enclosing->setGeometry(window->rect());

    // Worked out once: a taller window later centres the same keys in the extra height. The
    // horizontal scroll bar takes room of its own here rather than floating over the keys, so the
    // keys get the height left above it.
    const int scrollBar = enclosing->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    const double keySize = hexKeyboardWindowKeySize(enclosing->height() - scrollBar);
    QPointer<HexKeyboardWindowController> controller(this);
    auto* hosting = new HiveSchemed(HiveSchemeStore::shared(), [keySize, controller] {
        return new HexKeyboardScrollContainer(kOctaves, keySize, kBaseNote, [controller](int64_t note) {
            if (controller && controller->onPress) controller->onPress(note - kBaseNote);
        });
    });
    auto* enclosingLayout = new QVBoxLayout(enclosing);
    enclosingLayout->setContentsMargins(0, 0, 0, 0);
    enclosingLayout->addWidget(hosting);
    hostingView_ = hosting;
    Settings::setShowKeyboard(true);
}

}  // namespace tl
