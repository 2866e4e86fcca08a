#include "ui/shell/VessaStrip.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "assistant/ClaudeChatEngine.h"
#include "ui/assistant/ClaudeChatWindowController.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveScheme.h"
#include "ui/shell/InToolDock.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {
namespace {

std::function<void()>& toolDockPaneOpener() {
    static std::function<void()> opener;
    return opener;
}

QFont systemFont(double size, QFont::Weight weight = QFont::Normal) {
    QFont font;
    font.setPointSizeF(size);
    font.setWeight(weight);
    return font;
}

std::string trimmedText(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

QColor withAlpha(QColor colour, double alpha) {
    colour.setAlphaF(static_cast<float>(alpha));
    return colour;
}

// The strip's mark: sparkles while idle, a waveform whose bars pulse in turn while Vessa works.
class StripIcon : public QWidget {
public:
    StripIcon(QColor tint, QWidget* parent) : QWidget(parent), tint_(tint) {
        setFixedSize(18, 18);
        setToolTip("Vessa, the Sonic Agent — the same conversation in every room");
        pulse_ = new QTimer(this);
        pulse_->setInterval(120);
        connect(pulse_, &QTimer::timeout, this, [this] {
            ++phase_;
            update();
        });
    }

    void setWorking(bool working) {
        if (working == working_) return;
        working_ = working;
        if (working) pulse_->start();
        else pulse_->stop();
        update();
    }
    bool isWorking() const { return working_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (working_) drawWaveform(painter);
        else drawSparkles(painter);
    }

private:
    void drawWaveform(QPainter& painter) {
        static constexpr double heights[] = {0.35, 0.7, 1.0, 0.6, 0.3};
        const double barWidth = 2.0, gap = 1.5;
        const double total = 5 * barWidth + 4 * gap;
        double x = (width() - total) / 2;
        for (int i = 0; i < 5; ++i) {
            // One bar at a time is at full strength, the rest dimmer, moving left to right.
            const double strength = (phase_ % 5) == i ? 1.0 : 0.45;
            const double h = heights[i] * (height() - 4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(withAlpha(tint_, strength));
            painter.drawRoundedRect(QRectF(x, (height() - h) / 2, barWidth, h), 1, 1);
            x += barWidth + gap;
        }
    }

    void drawSparkles(QPainter& painter) {
        auto star = [&](QPointF centre, double radius) {
            const double waist = radius * 0.28;
            QPainterPath path;
            path.moveTo(centre.x(), centre.y() - radius);
            path.quadTo(centre.x() + waist, centre.y() - waist, centre.x() + radius, centre.y());
            path.quadTo(centre.x() + waist, centre.y() + waist, centre.x(), centre.y() + radius);
            path.quadTo(centre.x() - waist, centre.y() + waist, centre.x() - radius, centre.y());
            path.quadTo(centre.x() - waist, centre.y() - waist, centre.x(), centre.y() - radius);
            painter.fillPath(path, tint_);
        };
        star(QPointF(width() * 0.42, height() * 0.58), height() * 0.38);
        star(QPointF(width() * 0.8, height() * 0.22), height() * 0.18);
        star(QPointF(width() * 0.82, height() * 0.82), height() * 0.12);
    }

    QColor tint_;
    QTimer* pulse_ = nullptr;
    bool working_ = false;
    int phase_ = 0;
};

// "Send" or "Queue" on a rounded fill of the tint, faint while there is nothing to send.
class StripSendButton : public QAbstractButton {
public:
    StripSendButton(QColor tint, QWidget* parent) : QAbstractButton(parent), tint_(tint) {
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    void setHasCommand(bool hasCommand) {
        hasCommand_ = hasCommand;
        update();
    }
    QColor fill() const { return hasCommand_ ? tint_ : withAlpha(tint_, 0.35); }

    QSize sizeHint() const override {
        return QSize(static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()) + 32)), 30);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 9, 9);
        painter.fillPath(shape, fill());
        painter.setFont(font());
        painter.setPen(HiveScheme::current().onMotion);
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

private:
    QColor tint_;
    bool hasCommand_ = false;
};

// The reply: selectable text whose double-click opens the whole conversation.
class ReplyLabel : public QLabel {
public:
    ReplyLabel(std::function<void()> open, QWidget* parent) : QLabel(parent), open_(std::move(open)) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override {
        QLabel::mouseDoubleClickEvent(event);
        if (event->button() == Qt::LeftButton && open_) open_();
    }

private:
    std::function<void()> open_;
};

// Pending lines as the queue row shows them: "next: " and the lines joined by " · ".
QString queueText(const std::deque<std::string>& queued) {
    QString text = "next: ";
    for (size_t i = 0; i < queued.size(); ++i) {
        if (i > 0) text += " · ";
        text += QString::fromStdString(queued[i]);
    }
    return text;
}

}  // namespace

std::optional<VessaStripSettings> vessaStripSettings(RoomTool tool) {
    struct Room {
        const char* name;
        const char* example;
        const char* context;
        bool needsFullVessa = false;
    };
    std::optional<Room> room;
    switch (tool) {
    case RoomTool::arranger:
        room = Room{"Arranger", "make me a deep house track in F minor with a breakdown at bar 24",
                    "[Arranger room] The user is looking at the Arranger (lanes, chords, drums, section changes). "};
        break;
    case RoomTool::dj:
        room = Room{"DJ Live", "find something that mixes with A and bring it in on the next phrase",
                    "[DJ room] The user is looking at the DJ decks. "};
        break;
    case RoomTool::instruments:
        room = Room{"Instruments", "give me a four-on-the-floor kit at 124 and a warm bass",
                    "[Instruments room] The user is looking at the drum machine, the guitar riff lane under it and the "
                    "synth panel. "};
        break;
    case RoomTool::midi:
        room = Room{"MIDI Library", "play the selected file on the analog bass and slow it to 96",
                    "[MIDI Library room] The user is looking at the MIDI library. "};
        break;
    case RoomTool::nodes:
        // The Devur canvas picks its example from the patch it shows; until it is in this build
        // the strip offers a general one.
        room = Room{"Node UI", "put a warm filter and a slow delay after the oscillator",
                    "[Node UI command bar] The user is looking at the Node UI canvas. First call nodes_get to see the "
                    "current graph, then use nodes_set / nodes_render to fulfill this, preserving their existing nodes "
                    "and positions where possible: ",
                    true};
        break;
    case RoomTool::sounds:
        room = Room{"Sounds", "find me a warm pad table and put it on the pad voice",
                    "[Sounds room] The user is browsing the sounds — wavetables, analog and FM presets, drum kits. "};
        break;
    case RoomTool::spiral:
        room = Room{"Spiral", "what key is this in?",
                    "[Spiral room] The user is watching the live pitch spiral of what is playing. "};
        break;
    case RoomTool::sampler:
        room = Room{"Synthesizer Sampler", "sample my synth from C2 to C6 every three semitones at three velocities",
                    "[Synthesizer Sampler room] The user is recording a hardware synth into a sample library: MIDI "
                    "out, audio in, a note grid, takes. "};
        break;
    case RoomTool::tracks:
        room = Room{"Tracks", "bring the bass up 2 dB and bounce the unmuted lanes",
                    "[Tracks room] The user is looking at the Tracks room — the assembled layers as lanes. "};
        break;
    case RoomTool::vessa:
    case RoomTool::judge:
    case RoomTool::activity:
    case RoomTool::bpmTap:
    case RoomTool::toneFinder:
    case RoomTool::delayFinder: break;
    }
    if (!room) return std::nullopt;
    const HiveScheme& scheme = HiveScheme::current();
    return VessaStripSettings{room->name, room->example, room->context, room->needsFullVessa,
                              scheme.motion, hiveText, hiveTextDim, scheme.panel, hiveShade4};
}

void setToolDockPaneOpener(std::function<void()> showPane) { toolDockPaneOpener() = std::move(showPane); }

VessaStrip::VessaStrip(VessaStripSettings settings, QWidget* parent)
    : VessaStrip(std::move(settings), ClaudeChatEngine::shared(), ToolDockModel::shared(), parent) {}

VessaStrip::VessaStrip(VessaStripSettings settings, ClaudeChatEngine& chat, ToolDockModel& dock, QWidget* parent)
    : QWidget(parent), settings_(std::move(settings)), chat_(chat), dock_(dock) {
    setObjectName("vessaStrip");
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* inputRow = new QHBoxLayout();
    inputRow->setContentsMargins(16, 10, 16, 10);
    inputRow->setSpacing(10);
    icon_ = new StripIcon(settings_.tint, this);
    input_ = new QLineEdit(this);
    input_->setFrame(false);
    input_->setFont(hiveFont(13, QFont::Normal));
    input_->setAccessibleName(QString::fromStdString("Ask Vessa, " + settings_.room));
    QPalette inputColours = input_->palette();
    inputColours.setColor(QPalette::Base, Qt::transparent);
    inputColours.setColor(QPalette::Text, settings_.ink);
    inputColours.setColor(QPalette::PlaceholderText, settings_.dim);
    input_->setPalette(inputColours);
    auto* send = new StripSendButton(settings_.tint, this);
    send->setFont(hiveFont(12, QFont::DemiBold));
    send_ = send;
    inputRow->addWidget(icon_);
    inputRow->addWidget(input_, 1);
    inputRow->addWidget(send_);
    column->addLayout(inputRow);

    queueRow_ = new QWidget(this);
    auto* queueLayout = new QHBoxLayout(queueRow_);
    queueLayout->setContentsMargins(14, 0, 14, 7);
    queueLayout->setSpacing(8);
    queueLabel_ = new QLabel(queueRow_);
    queueLabel_->setFont(systemFont(10));
    QPalette orange = queueLabel_->palette();
    orange.setColor(QPalette::WindowText, withAlpha(QColor(255, 159, 10), 0.9));
    queueLabel_->setPalette(orange);
    drop_ = new QPushButton("drop", queueRow_);
    drop_->setFlat(true);
    drop_->setFont(systemFont(10, QFont::DemiBold));
    drop_->setCursor(Qt::PointingHandCursor);
    drop_->setStyleSheet(QString("QPushButton { color: %1; border: none; padding: 0; }").arg(settings_.dim.name()));
    queueLayout->addWidget(queueLabel_);
    queueLayout->addWidget(drop_);
    queueLayout->addStretch(1);
    column->addWidget(queueRow_);

    reply_ = new ReplyLabel([this] { openConversation(); }, this);
    reply_->setFont(systemFont(11));
    reply_->setWordWrap(true);
    reply_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    reply_->setTextFormat(Qt::PlainText);
    reply_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    reply_->setContentsMargins(14, 0, 14, 9);
    reply_->setToolTip("double-click to open the whole conversation");
    QPalette dim = reply_->palette();
    dim.setColor(QPalette::WindowText, settings_.dim);
    reply_->setPalette(dim);
    // At most five lines; a longer reply is cut at the fifth.
    reply_->setMaximumHeight(static_cast<int>(std::ceil(5 * QFontMetricsF(reply_->font()).lineSpacing())) + 9);
    column->addWidget(reply_);

    connect(input_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(input_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(send_, &QAbstractButton::clicked, this, [this] { submit(); });
    connect(drop_, &QPushButton::clicked, this, [this] {
        queued_.clear();
        refresh();
    });
    connect(&chat_, &ClaudeChatEngine::isWorkingChanged, this, [this](bool working) { sendNextQueued(working); });
    connect(&chat_, &ClaudeChatEngine::entriesChanged, this, [this] { refresh(); });
    connect(&dock_, &ToolDockModel::vessaVisibleChanged, this, [this] { refresh(); });
    refresh();
}

std::string VessaStrip::command() const { return input_->text().toStdString(); }

bool VessaStrip::hiddenByDock() const { return dock_.vessaVisible() && isInToolDock(this); }

void VessaStrip::submit() {
    const std::string line = trimmedText(command());
    if (line.empty()) return;
    input_->clear();
    if (chat_.isWorking()) {
        queued_.push_back(line);
        refresh();
        return;
    }
    sendLine(line);
}

void VessaStrip::sendLine(const std::string& line) {
    const ClaudeChatEngine::Backend backend = chat_.activeBackend();
    if (backend == ClaudeChatEngine::Backend::onDevice && settings_.needsFullVessa) {
        notice_ = "This needs full Vessa — the small on-device model has no tools for the " + settings_.room +
                  ". Connect Claude (Help ▸ Connect Claude Desktop) and this line comes alive.";
    } else if (backend == ClaudeChatEngine::Backend::none) {
        notice_ = "Vessa isn't connected yet — connect Claude or add an API key (Welcome window), then this line "
                  "does the work for you.";
    } else {
        notice_.clear();
        replyBaseline_ = static_cast<long long>(chat_.entries().size());
        // No separator: every room's context already ends with a blank.
        chat_.send(settings_.context + line);
    }
    refresh();
}

void VessaStrip::sendNextQueued(bool working) {
    refresh();
    if (working || chat_.isWorking() || queued_.empty()) return;
    const std::string next = queued_.front();
    queued_.pop_front();
    sendLine(next);
}

std::optional<std::string> VessaStrip::latestReply() const {
    const auto& entries = chat_.entries();
    if (replyBaseline_ < 0 || replyBaseline_ >= static_cast<long long>(entries.size())) return std::nullopt;
    for (long long i = static_cast<long long>(entries.size()) - 1; i >= replyBaseline_; --i) {
        const auto kind = entries[static_cast<size_t>(i)].kind;
        if (kind != ClaudeChatEngine::Entry::Kind::assistant && kind != ClaudeChatEngine::Entry::Kind::error) continue;
        // Only the newest reply counts; an empty one hides older ones rather than uncovering them.
        std::string text = trimmedText(entries[static_cast<size_t>(i)].text);
        if (text.empty()) return std::nullopt;
        return text;
    }
    return std::nullopt;
}

std::optional<std::string> VessaStrip::replyText() const {
    if (!notice_.empty()) return notice_;
    return latestReply();
}

void VessaStrip::openConversation() {
    if (toolDockPaneOpener()) toolDockPaneOpener()();
    else ClaudeChatWindowController::openWindow();
}

bool VessaStrip::event(QEvent* event) {
    if (event->type() == inToolDockChangedEvent()) refresh();
    return QWidget::event(event);
}

void VessaStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), settings_.ground);
    painter.fillRect(QRect(0, 0, width(), 1), settings_.line);
}

void VessaStrip::refresh() {
    const bool working = chat_.isWorking();
    static_cast<StripIcon*>(icon_)->setWorking(working);
    input_->setPlaceholderText(working ? QString("Vessa is working — type the next thing; it goes when she is free")
                                       : QString::fromStdString("Ask Vessa — “" + settings_.example + "”"));
    const bool hasCommand = !trimmedText(command()).empty();
    auto* send = static_cast<StripSendButton*>(send_);
    send->setText(working ? "Queue" : "Send");
    send->setHasCommand(hasCommand);
    send->setEnabled(hasCommand);
    send->updateGeometry();

    queueRow_->setVisible(!queued_.empty());
    queueLabel_->setText(queueText(queued_));

    const auto shown = replyText();
    reply_->setVisible(shown.has_value());
    reply_->setText(shown ? QString::fromStdString(*shown) : QString());

    const bool hide = hiddenByDock();
    if (hide != isHidden() && (hide || parentWidget())) setVisible(!hide);
}

}  // namespace tl
