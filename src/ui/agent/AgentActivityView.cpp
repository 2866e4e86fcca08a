#include "ui/agent/AgentActivityView.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "platform/DateText.h"

namespace tl {
namespace {

constexpr auto kDrivingWindow = std::chrono::milliseconds(8000);
constexpr const char* kExternalSource = "external";
// The in-app assistant's badge: the first three letters of its persona's name.
constexpr const char* kAssistantBadge = "VES";

const QColor kGreen(52, 199, 89);
const QColor kRed(255, 59, 48);
const QColor kBlue(0, 122, 255);

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

// The desktop's secondary and tertiary text: the window text colour, faded.
QColor secondaryText(const QWidget* widget) { return withAlpha(widget->palette().color(QPalette::WindowText), 0.55); }
QColor tertiaryText(const QWidget* widget) { return withAlpha(widget->palette().color(QPalette::WindowText), 0.35); }

QFont systemFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QFont monoFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

void setTextColor(QLabel* label, const QColor& color) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// The round lamp of the header: green while an outside agent drives, faint gray otherwise.
class IndicatorDot : public QWidget {
public:
    explicit IndicatorDot(QWidget* parent) : QWidget(parent) { setFixedSize(9, 9); }
    void setColor(const QColor& color) {
        if (color == color_) return;
        color_ = color;
        setProperty("fillColor", color_);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_);
        painter.drawEllipse(rect());
    }

private:
    QColor color_;
};

// Rows read as lines of text: no focus frame around the current cell.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
    }
};

// The source badge: the text on a softly tinted rounded rectangle.
class BadgeDelegate : public RowDelegate {
public:
    using RowDelegate::RowDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QApplication::style()->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);

        const QString text = index.data(Qt::DisplayRole).toString();
        const QFont font = index.data(Qt::FontRole).value<QFont>();
        const QFontMetrics metrics(font);
        const QSize size(metrics.horizontalAdvance(text) + 6, metrics.height() + 2);
        QRect badge(QPoint(0, 0), size);
        badge.moveCenter(option.rect.center());
        badge.moveLeft(option.rect.left() + 1);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(badge), 3, 3);
        painter->fillPath(shape, index.data(AgentActivityModel::badgeColorRole).value<QColor>());
        painter->setFont(font);
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(badge, Qt::AlignCenter, text);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(index.data(Qt::FontRole).value<QFont>());
        const QSize base = RowDelegate::sizeHint(option, index);
        return {metrics.horizontalAdvance(index.data(Qt::DisplayRole).toString()) + 8, base.height()};
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------

AgentActivityModel::AgentActivityModel(QObject* parent) : QAbstractTableModel(parent) {}

size_t AgentActivityModel::update(const std::vector<AgentActivityLog::Event>& events) {
    // The log only appends at the end and drops from the front; find where the rows we show
    // now sit in the new list and move by the difference, so rows that stay keep their selection.
    size_t dropped = events_.size();
    if (!events.empty()) {
        for (size_t i = 0; i < events_.size(); ++i) {
            if (events_[i].id == events.front().id) {
                dropped = i;
                break;
            }
        }
    }
    const size_t kept = events_.size() - dropped;
    const bool continues =
        kept <= events.size() && std::equal(events_.begin() + static_cast<long>(dropped), events_.end(), events.begin(),
                                            [](const auto& a, const auto& b) { return a.id == b.id; });
    if (!continues) {
        // Not a continuation of what is shown (the log was replaced): start over.
        size_t fresh = events.size();
        beginResetModel();
        events_ = events;
        endResetModel();
        return fresh;
    }
    if (dropped > 0) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        events_.erase(events_.begin(), events_.begin() + static_cast<long>(dropped));
        endRemoveRows();
    }
    const size_t added = events.size() - kept;
    if (added > 0) {
        beginInsertRows({}, static_cast<int>(kept), static_cast<int>(events.size()) - 1);
        events_.insert(events_.end(), events.begin() + static_cast<long>(kept), events.end());
        endInsertRows();
    }
    return added;
}

int AgentActivityModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(events_.size());
}

int AgentActivityModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columnCount_; }

QVariant AgentActivityModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(events_.size())) return {};
    const auto& event = events_[static_cast<size_t>(index.row())];
    const bool external = event.source == kExternalSource;
    const auto* view = qobject_cast<const QWidget*>(QObject::parent());
    switch (role) {
    case Qt::ToolTipRole:
        // The whole summary, for one cut short in its column.
        if (index.column() == summaryColumn && !event.summary.empty()) return QString::fromStdString(event.summary);
        break;
    case Qt::DisplayRole:
        switch (index.column()) {
        case timeColumn: return QString::fromStdString(localDateText(event.time, "%H:%M:%S"));
        case sourceColumn: return QString(external ? "EXT" : kAssistantBadge);
        case toolColumn: return QString::fromStdString(event.tool);
        case summaryColumn: return QString::fromStdString(event.summary);
        case durationColumn: return QString::number(event.durationMs) + "ms";
        }
        break;
    case Qt::FontRole:
        switch (index.column()) {
        case timeColumn: return monoFont(9);
        case sourceColumn: return monoFont(8, QFont::Bold);
        case toolColumn: return monoFont(11, QFont::DemiBold);
        case summaryColumn: return monoFont(10);
        case durationColumn: return monoFont(9);
        }
        break;
    case Qt::ForegroundRole: {
        const QColor text = view ? view->palette().color(QPalette::WindowText) : QColor(Qt::black);
        switch (index.column()) {
        case timeColumn:
        case durationColumn: return withAlpha(text, 0.35);
        case toolColumn: return event.ok ? text : kRed;
        case summaryColumn: return withAlpha(text, 0.55);
        default: return text;
        }
    }
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(index.column() == durationColumn ? Qt::AlignRight | Qt::AlignVCenter
                                                                                  : Qt::AlignLeft | Qt::AlignVCenter));
    case badgeColorRole:
        if (index.column() == sourceColumn) return withAlpha(external ? kGreen : kBlue, 0.25);
        break;
    }
    return {};
}

QString AgentActivityModel::rowText(int row) const {
    QStringList cells;
    for (int column = 0; column < columnCount_; ++column) cells << data(index(row, column), Qt::DisplayRole).toString();
    return cells.join('\t');
}

// ---------------------------------------------------------------------------------------------

AgentActivityView::AgentActivityView(AgentActivityLog& log, QWidget* parent)
    : QWidget(parent), log_(log), now_(tl::now()) {
    setMinimumSize(560, 320);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->setSpacing(8);
    indicator_ = new IndicatorDot(header);
    status_ = new QLabel(header);
    count_ = new QLabel(header);
    count_->setFont(monoFont(10));
    setTextColor(count_, tertiaryText(this));
    headerLayout->addWidget(indicator_, 0, Qt::AlignVCenter);
    headerLayout->addWidget(status_, 0, Qt::AlignVCenter);
    headerLayout->addStretch(1);
    headerLayout->addWidget(count_, 0, Qt::AlignVCenter);
    layout->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    layout->addWidget(divider);

    auto* list = new QWidget(this);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(10, 10, 10, 10);
    listLayout->setSpacing(0);
    hint_ = new QLabel(
        QString::fromUtf8("Tool calls appear here as they happen \u2014 Vessa's and any external agent's (Claude Code, "
                          "scripts) via the MCP port."),
        list);
    hint_->setWordWrap(true);
    hint_->setFont(systemFont(11));
    hint_->setContentsMargins(0, 12, 0, 0);
    setTextColor(hint_, secondaryText(this));
    listLayout->addWidget(hint_, 0, Qt::AlignTop);

    model_ = new AgentActivityModel(this);
    table_ = new QTableView(list);
    table_->setModel(model_);
    table_->setItemDelegate(new RowDelegate(table_));
    table_->setItemDelegateForColumn(AgentActivityModel::sourceColumn, new BadgeDelegate(table_));
    QPalette listPalette = table_->palette();
    listPalette.setColor(QPalette::Base, listPalette.color(QPalette::Window));
    table_->setPalette(listPalette);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();
    table_->setShowGrid(false);
    table_->setFrameShape(QFrame::NoFrame);
    table_->setWordWrap(false);
    table_->setTextElideMode(Qt::ElideRight);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // One line per call, 2 points between rows.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setDefaultSectionSize(QFontMetrics(monoFont(11, QFont::DemiBold)).height() + 2);
    auto* columns = table_->horizontalHeader();
    columns->setMinimumSectionSize(0);
    for (int column : {AgentActivityModel::timeColumn, AgentActivityModel::sourceColumn, AgentActivityModel::toolColumn,
                       AgentActivityModel::durationColumn})
        columns->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    columns->setSectionResizeMode(AgentActivityModel::summaryColumn, QHeaderView::Stretch);
    auto* copy = new QAction(table_);
    copy->setShortcut(QKeySequence::Copy);
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copy, &QAction::triggered, this, [this] { copySelection(); });
    table_->addAction(copy);
    listLayout->addWidget(table_, 1);
    listLayout->addStretch(0);   // keeps the hint at the top while the list is hidden
    layout->addWidget(list, 1);

    ticker_ = new QTimer(this);
    ticker_->setInterval(1000);
    connect(ticker_, &QTimer::timeout, this, [this] { tick(); });

    // The log tells before it changes; read it once the change has landed.
    observation_ = log_.observe([this] {
        if (refreshPending_) return;
        refreshPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                refreshPending_ = false;
                takeEvents(true);
                refreshHeader();
            },
            Qt::QueuedConnection);
    });
    takeEvents(false);
    refreshHeader();
}

AgentActivityView::~AgentActivityView() = default;

bool AgentActivityView::externalActive() const {
    const auto& last = log_.lastExternal();
    return last && now_ - *last < kDrivingWindow;
}

QString AgentActivityView::agoText(WallClock::time_point date) const { return agoText(date, now_); }

QString AgentActivityView::agoText(WallClock::time_point date, WallClock::time_point now) {
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(now - date).count();
    if (seconds <= 59) return QString::number(seconds) + "s ago";
    if (seconds > 3599) return QString::number(seconds / 3600) + "h ago";
    return QString::number(seconds / 60) + "m ago";
}

void AgentActivityView::tick() {
    now_ = tl::now();
    refreshHeader();
}

void AgentActivityView::refreshHeader() {
    const bool active = externalActive();
    static_cast<IndicatorDot*>(indicator_)->setColor(active ? kGreen : withAlpha(Qt::gray, 0.4));
    QString text;
    if (active) text = "EXTERNAL AGENT DRIVING";
    else if (!log_.lastExternal()) text = "no external calls this session";
    else text = QString::fromUtf8("external idle \u2014 last call ") + agoText(*log_.lastExternal());
    status_->setText(text);
    status_->setFont(systemFont(11, active ? QFont::Bold : QFont::Normal));
    setTextColor(status_, active ? kGreen : secondaryText(this));
    count_->setText(QString::number(log_.totalCalls()) + " calls");
}

void AgentActivityView::takeEvents(bool scroll) {
    const size_t added = model_->update(log_.events());
    const bool empty = model_->rowCount() == 0;
    hint_->setVisible(empty);
    table_->setVisible(!empty);
    // Every new call brings the newest row into view, even when the person had scrolled up.
    if (scroll && added > 0 && !empty) table_->scrollToBottom();
}

void AgentActivityView::copySelection() const {
    QList<int> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedRows()) rows << index.row();
    if (rows.isEmpty()) return;
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows) lines << model_->rowText(row);
    QApplication::clipboard()->setText(lines.join('\n'));
}

void AgentActivityView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tick();
    ticker_->start();
}

void AgentActivityView::hideEvent(QHideEvent* event) {
    ticker_->stop();
    QWidget::hideEvent(event);
}

}  // namespace tl
