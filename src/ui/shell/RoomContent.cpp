#include "ui/shell/RoomContent.h"

#include <QLabel>
#include <QVBoxLayout>

#include "mcp/AgentActivityLog.h"
#include "ui/agent/AgentActivityView.h"
#include "ui/shell/RoomHelpButton.h"
#include "ui/shell/VessaStrip.h"

namespace tl {
namespace {

// Stands in for a content whose subsystem is not in this build: it says so and does nothing else.
QWidget* notInThisBuild(RoomTool tool, QWidget* parent) {
    auto* view = new QLabel(QString::fromStdString(roomToolTitle(tool) + " is not in this build yet."), parent);
    view->setObjectName("roomNotInThisBuild");
    view->setAlignment(Qt::AlignCenter);
    view->setWordWrap(true);
    return view;
}

}  // namespace

QWidget* makeRoomView(RoomTool tool, QWidget* parent) {
    switch (tool) {
    case RoomTool::activity: return new AgentActivityView(AgentActivityLog::shared(), parent);
    case RoomTool::arranger:
    case RoomTool::instruments:
    case RoomTool::sounds:
    case RoomTool::dj:
    case RoomTool::midi:
    case RoomTool::tracks:
    case RoomTool::nodes:
    case RoomTool::spiral:
    case RoomTool::vessa:
    case RoomTool::judge:
    case RoomTool::bpmTap:
    case RoomTool::toneFinder:
    case RoomTool::delayFinder:
    case RoomTool::sampler: return notInThisBuild(tool, parent);
    }
    return notInThisBuild(tool, parent);
}

RoomContent::RoomContent(RoomTool tool, QWidget* parent, std::function<void(const std::string&)> openHelp)
    : QWidget(parent), tool_(tool) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    roomView_ = makeRoomView(tool, this);
    layout->addWidget(roomView_, 1);
    // The rooms that take requests for Vessa carry her strip along their bottom edge.
    if (auto strip = vessaStripSettings(tool)) layout->addWidget(new VessaStrip(std::move(*strip), this));
    // Laid over the view, outside the layout, so it never takes space from the content.
    helpButton_ = new RoomHelpButton(roomToolID(tool), roomToolTitle(tool), this, std::move(openHelp));
    helpButton_->raise();
    placeHelpButton();
}

void RoomContent::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeHelpButton();
}

void RoomContent::placeHelpButton() {
    helpButton_->move(width() - RoomHelpButton::rightInset - helpButton_->width(), 0);
    helpButton_->raise();
}

}  // namespace tl
