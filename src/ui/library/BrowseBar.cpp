#include "ui/library/BrowseBar.h"

#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

#include "library/BrowseBarState.h"

namespace tl {

namespace {

QToolButton* barButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& tip) {
    auto* button = new QToolButton(parent);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

}  // namespace

BrowseBar::BrowseBar(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    backButton_ = barButton(this, QStyle::SP_ArrowBack, tr("Back"));
    upButton_ = barButton(this, QStyle::SP_ArrowUp, tr("Enclosing Folder"));
    pathControl_ = new QWidget(this);
    pathLayout_ = new QHBoxLayout(pathControl_);
    pathLayout_->setContentsMargins(0, 0, 0, 0);
    pathLayout_->setSpacing(0);
    deepScanButton_ = new QToolButton(this);
    deepScanButton_->setText(" Deep Scan");
    deepScanButton_->setAutoRaise(true);
    layout->addWidget(backButton_);
    layout->addWidget(upButton_);
    layout->addWidget(pathControl_, 1);
    layout->addWidget(deepScanButton_);

    connect(backButton_, &QToolButton::clicked, this, &BrowseBar::backClicked);
    connect(upButton_, &QToolButton::clicked, this, &BrowseBar::upClicked);
    connect(deepScanButton_, &QToolButton::clicked, this, &BrowseBar::deepScanClicked);
    apply(BrowseBarState{});
}

void BrowseBar::apply(const BrowseBarState& state) {
    while (QLayoutItem* old = pathLayout_->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    static QFileIconProvider icons;
    auto addItem = [&](const std::string& title, const std::string& folder, bool withIcon) {
        auto* item = new QToolButton(pathControl_);
        item->setText(QString::fromStdString(title));
        item->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        item->setAutoRaise(true);
        item->setFont(pathControl_->font());
        const QString path = QString::fromStdString(folder);
        if (withIcon) item->setIcon(icons.icon(QFileInfo(path)));
        connect(item, &QToolButton::clicked, this, [this, path] { emit pathItemClicked(path); });
        pathLayout_->addWidget(item);
    };
    if (state.fullPath) {
        addItem(*state.fullPath, *state.fullPath, true);
    } else {
        for (const auto& item : state.items) addItem(item.name, item.path, true);
    }
    pathLayout_->addStretch(1);
    upButton_->setEnabled(state.upEnabled);
    backButton_->setEnabled(state.backEnabled);
}

QStringList BrowseBar::pathItemTitles() const {
    QStringList titles;
    for (int i = 0; i < pathLayout_->count(); ++i)
        if (auto* button = qobject_cast<QToolButton*>(pathLayout_->itemAt(i)->widget())) titles << button->text();
    return titles;
}

}  // namespace tl
