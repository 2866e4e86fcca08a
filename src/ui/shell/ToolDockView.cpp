#include "ui/shell/ToolDockView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/shell/DockTip.h"
#include "ui/shell/HelpRailButton.h"
#include "ui/shell/SessionTape.h"
#include "ui/shell/ToolDock.h"
#include "ui/shell/ToolDockButton.h"
#include "ui/workspace/WorkspaceStore.h"

namespace tl {
namespace {

constexpr double padX = 6, padY = 8;  // the rail's paddings around its column

}  // namespace

ToolDockView::ToolDockView(ToolDockModel& model, HiveSchemeStore& hive, WorkspaceStore& workspace, QWidget* parent)
    : QWidget(parent), model_(model), hive_(hive), workspace_(workspace) {
    setObjectName("toolDockView");
    connect(&workspace_, &WorkspaceStore::changed, this, &ToolDockView::rebuild);
    connect(&hive_, &HiveSchemeStore::generationChanged, this, &ToolDockView::rebuild);
    connect(&model_, &ToolDockModel::compactChanged, this, &ToolDockView::layoutColumn);
    rebuild();
}

std::vector<std::vector<ToolDockModel::Tool>> ToolDockView::visibleGroups() const {
    std::vector<std::vector<ToolDockModel::Tool>> groups;
    for (const auto& group : model_.groups()) {
        std::vector<ToolDockModel::Tool> kept;
        for (const auto& tool : group)
            if (tool.id == "library" || workspace_.current().rooms.count(tool.id) || workspace_.revealed().count(tool.id))
                kept.push_back(tool);
        if (!kept.empty()) groups.push_back(std::move(kept));
    }
    return groups;
}

std::optional<char> ToolDockView::shortcut(const ToolDockModel::Tool& tool) const {
    int position = 0;
    for (const auto& group : model_.groups())
        for (const auto& entry : group) {
            ++position;
            if (entry.id == tool.id) return position <= 9 ? std::optional<char>(static_cast<char>('0' + position)) : std::nullopt;
        }
    return std::nullopt;
}

void ToolDockView::rebuild() {
    // The items go away without being hidden first, so a tip of one of them would stay behind.
    DockTip::shared().hide();
    for (ToolDockButton* button : buttons_) delete button;
    buttons_.clear();
    delete help_;
    delete tape_;
    groupEnds_.clear();
    for (const auto& group : visibleGroups()) {
        for (const auto& tool : group) buttons_.push_back(new ToolDockButton(tool, model_, shortcut(tool), metrics_, this));
        groupEnds_.push_back(static_cast<int>(buttons_.size()));
    }
    roomButtons_ = static_cast<int>(buttons_.size());
    for (const auto& tool : model_.dev()) buttons_.push_back(new ToolDockButton(tool, model_, std::nullopt, metrics_, this));
    buttons_.push_back(new ToolDockButton(model_.vessa(), model_, std::nullopt, metrics_, this));
    help_ = new HelpRailButton(model_, metrics_, this);
    tape_ = new SessionTape(model_, metrics_, this);
    // Made while the rail may already be on screen, where new children stay hidden until shown.
    for (ToolDockButton* button : buttons_) button->show();
    help_->show();
    tape_->show();
    layoutColumn();
}

void ToolDockView::layoutColumn() {
    const int n = static_cast<int>(buttons_.size());
    const int groups = static_cast<int>(groupEnds_.size());
    const bool dev = !model_.dev().empty();
    const int d = std::max(groups - 1, 0) + (dev ? 1 : 0);
    const double t = dockLabelFactor();
    metrics_ = DockMetrics::fit(height() - 2 * padY, n, d, model_.compact(), t);
    const double s = metrics_.scale;
    const double gap = 2 * s;
    const double buttonHeight = DockMetrics::buttonHeight(metrics_.labels, s, t);
    const double dividerHeight = 10 * s + 1;

    dividerYs_.clear();
    double y = padY;
    auto place = [&](QWidget* item, double h) {
        item->setGeometry(0, static_cast<int>(std::lround(y)), width(), static_cast<int>(std::ceil(h)));
        y += h + gap;
    };
    auto divider = [&] {
        dividerYs_.push_back(y + 5 * s);
        y += dividerHeight + gap;
    };
    for (int i = 0; i < roomButtons_; ++i) {
        buttons_[static_cast<size_t>(i)]->setMetrics(metrics_);
        place(buttons_[static_cast<size_t>(i)], buttonHeight);
        const bool endsGroup = std::find(groupEnds_.begin(), groupEnds_.end(), i + 1) != groupEnds_.end();
        if (endsGroup && i + 1 != roomButtons_)
            divider();
    }
    if (dev) {
        divider();
        for (int i = roomButtons_; i < n - 1; ++i) {
            buttons_[static_cast<size_t>(i)]->setMetrics(metrics_);
            place(buttons_[static_cast<size_t>(i)], buttonHeight);
        }
    }
    // The foot, from the bottom up: the Recordings item, the help button and the assistant's
    // button, pushed down by the flexible space.
    const double recordings = SessionTape::itemHeight(metrics_.labels, s);
    const double helpHeight = 26 * s;
    double foot = height() - padY - recordings;
    tape_->setMetrics(metrics_);
    tape_->setGeometry(0, static_cast<int>(std::lround(foot)), width(), static_cast<int>(std::ceil(recordings)));
    foot -= gap + helpHeight;
    help_->setMetrics(metrics_);
    help_->setGeometry(static_cast<int>(std::lround((width() - 30) / 2.0)), static_cast<int>(std::lround(foot)), 30,
                       static_cast<int>(std::ceil(helpHeight)));
    foot -= gap + buttonHeight;
    // At the floor scale the column can be longer than the rail; the foot then stays below the
    // groups and is cut off at the rail's edge.
    foot = std::max(foot, y + 8 - gap);
    ToolDockButton* vessa = buttons_.back();
    vessa->setMetrics(metrics_);
    vessa->setGeometry(0, static_cast<int>(std::lround(foot)), width(), static_cast<int>(std::ceil(buttonHeight)));
    update();
}

void ToolDockView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutColumn();
}

void ToolDockView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), mixColors(Qt::black, HiveScheme::current().ground, 0.25));
    painter.fillRect(QRectF(width() - 1, 0, 1, height()), hiveShade4);
    for (const double y : dividerYs_) painter.fillRect(QRectF(padX + 8, y, width() - 2 * (padX + 8), 1), hiveShade4);
}

void ToolDockView::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    ToolDock::toggleCompact();
}

}  // namespace tl
