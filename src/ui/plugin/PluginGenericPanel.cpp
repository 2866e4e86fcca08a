#include "ui/plugin/PluginGenericPanel.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

#include "audio/hosting/PluginUnit.h"
#include "ui/hive/HiveFonts.h"
#include "ui/hive/HiveKnob.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSegments.h"
#include "ui/hive/HiveSwitch.h"
#include "ui/plugin/PluginControlMapping.h"

namespace tl {
namespace {

constexpr int kColumns = 6;
constexpr double kKnobSize = 46;
constexpr int kCellWidth = 96;
constexpr int kCellSpacing = 10;

QLabel* makeText(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace

PluginGenericPanel::PluginGenericPanel(std::shared_ptr<PluginUnit> unit, QWidget* parent)
    : QWidget(parent), unit_(std::move(unit)) {
    setObjectName("pluginGenericPanel");
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(18, 16, 18, 16);
    grid->setHorizontalSpacing(kCellSpacing);
    grid->setVerticalSpacing(14);

    int place = 0;
    for (const Lv2ControlPort& port : unit_->parameters()) {
        const PluginControlShape shape = pluginControlShape(port);
        const uint32_t address = port.index;
        auto* cell = new QWidget(this);
        cell->setFixedWidth(kCellWidth);
        auto* column = new QVBoxLayout(cell);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        Cell entry;

        switch (shape.kind) {
        case PluginControlKind::toggle: {
            auto* toggle = new HiveSwitch(QString(), cell);
            connect(toggle, &QAbstractButton::toggled, this,
                    [this, address, port](bool on) { userSet(address, on ? port.maximum : port.minimum); });
            entry.control = toggle;
            entry.show = [toggle](float value) {
                const QSignalBlocker quiet(toggle);
                toggle->setOn(value > 0);
            };
            column->addWidget(toggle, 0, Qt::AlignHCenter);
            break;
        }
        case PluginControlKind::choice: {
            QStringList labels;
            for (const auto& point : port.scalePoints) labels << QString::fromStdString(point.label);
            auto* segments = new HiveSegments(labels, QString(), cell);
            connect(segments, &HiveSegments::selectionChanged, this, [this, address, port, labels](const QString& label) {
                const auto at = labels.indexOf(label);
                if (at >= 0) userSet(address, port.scalePoints[static_cast<size_t>(at)].value);
            });
            entry.control = segments;
            entry.show = [segments, port](float value) {
                const QSignalBlocker quiet(segments);
                const float snapped = snappedPortValue(port, value);
                for (const auto& point : port.scalePoints)
                    if (point.value == snapped) segments->setSelection(QString::fromStdString(point.label));
            };
            cell->setFixedWidth(std::max(kCellWidth, segments->sizeHint().width()));
            column->addWidget(segments, 0, Qt::AlignHCenter);
            break;
        }
        case PluginControlKind::knob: {
            auto* knob = new HiveKnob(shape.lo, shape.hi, kKnobSize, cell);
            knob->setStep(shape.step);
            knob->setLogScale(shape.logScale);
            knob->setAccent(HiveScheme::current().sound);
            connect(knob, &HiveKnob::valueChanged, this, [this, address, port](double value) {
                userSet(address, snappedPortValue(port, static_cast<float>(value)));
            });
            entry.control = knob;
            entry.show = [knob](float value) { knob->setValue(value); };
            column->addWidget(knob, 0, Qt::AlignHCenter);
            break;
        }
        }
        entry.control->setObjectName(QString::fromStdString(port.symbol));
        QLabel* name = makeText(QString::fromStdString(port.name), hiveFont(11, QFont::Medium), hiveTextMuted, cell);
        name->setWordWrap(true);
        column->addWidget(name);
        entry.valueText = makeText(QString(), hiveMonoFont(10, QFont::Normal), hiveTextFaint, cell);
        entry.valueText->setWordWrap(true);   // a long named value
        column->addWidget(entry.valueText);
        column->addStretch(1);

        // A row of segments may be wide: it takes as many cells as it needs.
        const int span = std::min(kColumns, (cell->width() + kCellSpacing - 1) / (kCellWidth + kCellSpacing) + 1);
        if (place % kColumns + span > kColumns) place += kColumns - place % kColumns;
        grid->addWidget(cell, place / kColumns, place % kColumns, 1, span, Qt::AlignTop | Qt::AlignHCenter);
        place += span;
        cells_[address] = entry;
        unitChanged(address, unit_->value(address).value_or(port.defaultValue));
    }
    if (cells_.empty()) grid->addWidget(makeText("No parameters", hiveFont(12, QFont::Medium), hiveTextFaint, this), 0, 0);

    // Changes may come from any thread (an X11 window, the player); they are shown on this one.
    QPointer<PluginGenericPanel> self(this);
    observerToken_ = unit_->addObserver([self](uint32_t address, float value) {
        QMetaObject::invokeMethod(
            qApp, [self, address, value] { if (self) self->unitChanged(address, value); }, Qt::QueuedConnection);
    });
}

PluginGenericPanel::~PluginGenericPanel() {
    unit_->removeObserver(observerToken_);
}

QWidget* PluginGenericPanel::controlFor(uint32_t address) const {
    const auto found = cells_.find(address);
    return found == cells_.end() ? nullptr : found->second.control;
}

QString PluginGenericPanel::valueTextFor(uint32_t address) const {
    const auto found = cells_.find(address);
    return found == cells_.end() ? QString() : found->second.valueText->text();
}

void PluginGenericPanel::userSet(uint32_t address, float value) {
    // The unit tells its observers, this panel among them, which shows the value it took.
    unit_->setValue(address, value);
}

void PluginGenericPanel::unitChanged(uint32_t address, float value) {
    const auto found = cells_.find(address);
    const Lv2ControlPort* port = unit_->parameter(address);
    if (found == cells_.end() || !port) return;
    found->second.show(value);
    found->second.valueText->setText(QString::fromStdString(portValueText(*port, value)));
}

void PluginGenericPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), HiveScheme::current().ground);
}

}  // namespace tl
