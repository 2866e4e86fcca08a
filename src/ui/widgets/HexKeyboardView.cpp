#include "ui/widgets/HexKeyboardView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/Notifications.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"

namespace tl {

using namespace std::chrono_literals;

namespace {

// Fixed key colours, the same in every scheme.
constexpr QColor kWhiteKeyFill{31, 43, 66};
constexpr QColor kBlackKeyFill{13, 20, 34};
constexpr QColor kKeyOutline = hiveControlEdge;
constexpr QColor kKeyLabel = hiveTextDim;

// The character a key event plays, ignoring Control and the like; nothing when it has none.
std::optional<char32_t> eventCharacter(const QKeyEvent& event) {
    const QString text = event.text();
    if (!text.isEmpty() && text.front().unicode() >= 0x20 && text.front().unicode() != 0x7F)
        return text.toUcs4().front();
    // With Control held the text is a control character; the key code of a printable key is its
    // character.
    if (event.key() >= 0x20 && event.key() < 0x7F) return char32_t(event.key());
    return std::nullopt;
}

}  // namespace

QColor hexKeyFill(bool isBlack, bool isMiddleC, const HiveScheme& scheme) {
    if (isMiddleC) return mixColors(kWhiteKeyFill, scheme.sound, 0.78);
    return isBlack ? kBlackKeyFill : kWhiteKeyFill;
}

QColor hexKeyOutline(bool isPressed, bool isMiddleC, const HiveScheme& scheme) {
    if (isPressed) return mixColors(Qt::white, scheme.sound, 0.4);
    return isMiddleC ? scheme.sound : kKeyOutline;
}

QColor hexKeyLabelColor(bool isPressed, bool isMiddleC, const HiveScheme& scheme) {
    if (isPressed) return scheme.onSound;
    return isMiddleC ? scheme.sound : kKeyLabel;
}

double hexKeyEdge(std::optional<double> keySize, QSizeF offered, const HexKeyboardLayout::Keys& layout) {
    if (keySize) return *keySize;
    if (layout.width <= 0 || layout.height <= 0) return 0;
    return std::max(0.0, std::min(offered.width() / layout.width, offered.height() / layout.height));
}

HexKeyButton::HexKeyButton(const HexKeyboardLayout::Key& key, HexOrientationChoice orientation, double lineWidth,
                           std::optional<std::string> label, std::function<void()> onDown, std::function<void()> onUp,
                           QWidget* parent)
    : QWidget(parent),
      note_(key.note),
      isBlack_(key.isBlack),
      isMiddleC_(key.isMiddleC),
      orientation_(orientation),
      lineWidth_(lineWidth),
      label_(std::move(label)),
      onDown_(std::move(onDown)),
      onUp_(std::move(onUp)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QString("Note %1%2").arg(note_).arg(isMiddleC_ ? ", Middle C" : ""));
}

void HexKeyButton::setPressed(bool pressed, std::chrono::milliseconds fade, QEasingCurve::Type curve) {
    if (pressed == isPressed_) return;
    isPressed_ = pressed;
    if (!fade_) {
        fade_ = new QVariantAnimation(this);
        connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            lit_ = value.toDouble();
            update();
        });
    }
    fade_->stop();
    fade_->setStartValue(lit_);
    fade_->setEndValue(pressed ? 1.0 : 0.0);
    fade_->setDuration(int(fade.count()));
    fade_->setEasingCurve(curve);
    fade_->start();
}

bool HexKeyButton::hits(QPointF point) const { return hexagonPath(QRectF(rect()), orientation_).contains(point); }

void HexKeyButton::pointerDown() {
    if (isDown_) return;  // later moves of the same touch play nothing
    isDown_ = true;
    if (onDown_) onDown_();
}

void HexKeyButton::pointerUp() {
    isDown_ = false;
    if (onUp_) onUp_();
}

void HexKeyButton::paintEvent(QPaintEvent*) {
    const HiveScheme& scheme = HiveScheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath hexagon = hexagonPath(QRectF(rect()), orientation_);
    painter.fillPath(hexagon, mixColors(scheme.sound, hexKeyFill(isBlack_, isMiddleC_, scheme), lit_));
    QPen outline(mixColors(hexKeyOutline(true, isMiddleC_, scheme), hexKeyOutline(false, isMiddleC_, scheme), lit_), lineWidth_);
    outline.setJoinStyle(Qt::MiterJoin);
    outline.setMiterLimit(10);
    painter.strokePath(hexagon, outline);
    if (label_) {
        painter.setFont(hiveFont(10, QFont::DemiBold));
        painter.setPen(hexKeyLabelColor(lit_ >= 0.5, isMiddleC_, scheme));
        painter.drawText(rect(), Qt::AlignCenter, QString::fromStdString(*label_));
    }
}

HexKeyboardView::HexKeyboardView(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
    keys_ = options_.layout == HexKeyboardLayoutMode::piano
                ? HexKeyboardLayout::pianoKeys(std::max(0, options_.numberOfOctaves), options_.baseMIDINoteForNote0)
                : HexKeyboardLayout::harmonicTableKeys(options_.baseMIDINoteForNote0);
    for (const HexKeyboardLayout::Key& key : keys_.keys) {
        std::optional<std::string> label;
        if (options_.showOctaveLabels) label = hexOctaveLabel(options_.baseMIDINoteForNote0 + key.note);
        const int64_t note = key.note;
        buttons_.push_back(new HexKeyButton(key, keys_.orientation, options_.lineWidth, std::move(label),
                                            [this, note] { press(note); }, [this, note] { release(note); }, this));
    }
    setFocusPolicy(Qt::StrongFocus);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    policy.setHeightForWidth(!options_.keySize);
    setSizePolicy(policy);
    layoutKeys();
}

QSize HexKeyboardView::sizeHint() const {
    const double edge = options_.keySize.value_or(30);
    return QSize(int(std::ceil(keys_.width * edge)), int(std::ceil(keys_.height * edge)));
}

bool HexKeyboardView::hasHeightForWidth() const { return !options_.keySize; }

int HexKeyboardView::heightForWidth(int width) const {
    if (options_.keySize || keys_.width <= 0) return -1;
    return int(std::ceil(width * keys_.height / keys_.width));
}

void HexKeyboardView::layoutKeys() {
    const double edge = hexKeyEdge(options_.keySize, QSizeF(size()), keys_);
    for (size_t index = 0; index < buttons_.size(); ++index) {
        const HexKeyboardLayout::Key& key = keys_.keys[index];
        buttons_[index]->setGeometry(QRectF(edge * key.x, edge * key.y, edge, edge).toAlignedRect());
    }
}

void HexKeyboardView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutKeys();
}

void HexKeyboardView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (focusTaken_) return;
    focusTaken_ = true;
    // On the next turn, once the window is in place, the computer keys come here.
    QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

HexKeyButton* HexKeyboardView::buttonAt(QPointF point) const {
    for (auto button = buttons_.rbegin(); button != buttons_.rend(); ++button)
        if ((*button)->geometry().contains(point.toPoint()) && (*button)->hits(point - (*button)->pos()))
            return *button;
    return nullptr;
}

void HexKeyboardView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pointerKey_) return QWidget::mousePressEvent(event);
    pointerKey_ = buttonAt(event->position());
    if (pointerKey_) pointerKey_->pointerDown();
}

void HexKeyboardView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    if (HexKeyButton* key = pointerKey_) {
        pointerKey_ = nullptr;
        key->pointerUp();
    }
}

void HexKeyboardView::keyPressEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return event->accept();  // a held key plays once
    const std::optional<char32_t> character = eventCharacter(*event);
    if (!character) return QWidget::keyPressEvent(event);
    event->accept();
    const std::optional<int64_t> note = hexNoteForComputerKey(*character, options_.baseMIDINoteForNote0);
    if (note && !pressedNotes_.count(*note)) press(*note);
}

void HexKeyboardView::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return event->accept();
    const std::optional<char32_t> character = eventCharacter(*event);
    if (!character) return QWidget::keyReleaseEvent(event);
    event->accept();
    const std::optional<int64_t> note = hexNoteForComputerKey(*character, options_.baseMIDINoteForNote0);
    if (note && options_.onRelease) {
        setLit(*note, false, 100ms, QEasingCurve::InQuad);
        options_.onRelease(*note);
    }
}

bool HexKeyboardView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const HexKeyButton* key = buttonAt(help->pos());
        if (key && key->isMiddleC()) QToolTip::showText(help->globalPos(), "Middle C", this);
        else QToolTip::hideText();
        return true;
    }
    return QWidget::event(event);
}

void HexKeyboardView::setLit(int64_t note, bool lit, std::chrono::milliseconds fade, QEasingCurve::Type curve) {
    if (lit) pressedNotes_.insert(note);
    else pressedNotes_.erase(note);
    for (HexKeyButton* button : buttons_)
        if (button->note() == note) button->setPressed(lit, fade, curve);  // a pitch may sit on two keys
}

void HexKeyboardView::press(int64_t note) {
    setLit(note, true, 80ms, QEasingCurve::OutQuad);
    if (options_.onPress) options_.onPress(note);
    if (options_.sendNotificationsEnabled)
        postNotificationOnMain(hexKeyboardDidPressKey, nullptr,
                               {{"object", int64_t(options_.baseMIDINoteForNote0 + note - 48)}});
    if (options_.onRelease) return;
    // Each press restarts the lit time: only the timer of the latest press unlights the key.
    const int64_t generation = ++highlightGeneration_[note];
    QTimer::singleShot(std::chrono::milliseconds(std::llround(options_.highlightDuration * 1000)), this,
                       [this, note, generation] {
                           if (highlightGeneration_[note] == generation) setLit(note, false, 120ms, QEasingCurve::InQuad);
                       });
}

void HexKeyboardView::release(int64_t note) {
    if (!options_.onRelease) return;  // the press's timer unlights the key
    setLit(note, false, 100ms, QEasingCurve::InQuad);
    options_.onRelease(note);
}

}  // namespace tl
