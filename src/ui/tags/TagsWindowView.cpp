#include "ui/tags/TagsWindowView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/tags/TagsWindowModel.h"

namespace tl {
namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

bool blankAfterTrimmingSpaces(const QString& text) {
    for (const QChar c : text)
        if (c != ' ' && c != '\t') return false;
    return true;
}

void secondary(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    widget.setPalette(palette);
}

QFont sized(QFont font, double scale, bool bold = false) {
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(bold);
    return font;
}

// The two small symbols the window uses, drawn so they look the same on every desktop theme.
QIcon ellipsisCircleIcon(const QColor& color) {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2.2));
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const double x : {10.0, 16.0, 22.0}) painter.drawEllipse(QPointF(x, 16), 2.2, 2.2);
    return QIcon(pixmap);
}

QPixmap tagSymbol(const QColor& color) {
    QPixmap pixmap(28, 28);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.moveTo(4, 6);
    outline.lineTo(14, 6);
    outline.lineTo(24, 16);
    outline.lineTo(15, 25);
    outline.lineTo(4, 14);
    outline.closeSubpath();
    painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(outline);
    painter.drawEllipse(QPointF(9.5, 11), 2, 2);
    pixmap.setDevicePixelRatio(2.0);
    return pixmap;
}

QToolButton* menuButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    button->setIcon(ellipsisCircleIcon(parent->palette().color(QPalette::WindowText)));
    button->setFixedWidth(28);
    return button;
}

}  // namespace

TagsWindowView::TagsWindowView(QWidget* parent) : TagsWindowView(TagPrompts{}, parent) {}

TagsWindowView::TagsWindowView(const TagPrompts& prompts, QWidget* parent) : QWidget(parent) {
    model_ = new TagsWindowModel(prompts, this);
    build();
    connect(model_, &TagsWindowModel::changed, this, &TagsWindowView::redraw);
    redraw();
}

void TagsWindowView::build() {
    setMinimumSize(560, 440);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);

    auto* explanation = new QLabel(
        "Tags you put on sounds, in groups. Right-click a sound in the Library and choose Tags to put one on; the "
        "Tags heading in the sidebar lists every sound that carries one; a search of #tag or tag:\"two words\" "
        "finds a whole tag. Renaming or deleting a tag can change the files that carry it.",
        this);
    explanation->setWordWrap(true);
    explanation->setFont(sized(font(), 0.95));
    secondary(*explanation);
    root->addWidget(explanation);

    auto* addRow = new QHBoxLayout();
    addRow->setSpacing(8);
    newTagField_ = new QLineEdit(this);
    newTagField_->setPlaceholderText("New tag");
    newTagField_->setMaximumWidth(220);
    addRow->addWidget(newTagField_);
    addRow->addWidget(new QLabel("in", this));
    groupPicker_ = new QComboBox(this);
    groupPicker_->setMaximumWidth(200);
    addRow->addWidget(groupPicker_);
    addTagButton_ = new QPushButton("Add Tag", this);
    addRow->addWidget(addTagButton_);
    addRow->addStretch(1);
    newGroupField_ = new QLineEdit(this);
    newGroupField_->setPlaceholderText("New group");
    newGroupField_->setMaximumWidth(160);
    addRow->addWidget(newGroupField_);
    addGroupButton_ = new QPushButton("Add Group", this);
    addRow->addWidget(addGroupButton_);
    root->addLayout(addRow);

    connect(newTagField_, &QLineEdit::returnPressed, this, &TagsWindowView::addTag);
    connect(addTagButton_, &QPushButton::clicked, this, &TagsWindowView::addTag);
    connect(newGroupField_, &QLineEdit::returnPressed, this, &TagsWindowView::addGroup);
    connect(addGroupButton_, &QPushButton::clicked, this, &TagsWindowView::addGroup);
    connect(newTagField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { addTagButton_->setEnabled(!blankAfterTrimmingSpaces(text)); });
    connect(newGroupField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { addGroupButton_->setEnabled(!blankAfterTrimmingSpaces(text)); });
    addTagButton_->setEnabled(false);
    addGroupButton_->setEnabled(false);
    connect(groupPicker_, &QComboBox::activated, this,
            [this](int index) { pickedGroup_ = groupPicker_->itemText(index).toStdString(); });

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(200);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* groupsHolder = new QWidget(scroll);
    groupsLayout_ = new QVBoxLayout(groupsHolder);
    groupsLayout_->setContentsMargins(0, 0, 0, 0);
    groupsLayout_->setSpacing(10);
    scroll->setWidget(groupsHolder);
    root->addWidget(scroll, 1);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    root->addWidget(divider);

    finderSwitch_ = new QCheckBox("Also put tags on the files as file manager tags (from now on)", this);
    finderSwitch_->setFont(sized(font(), 0.95));
    connect(finderSwitch_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != model_->finderTags()) model_->setFinderTags(on);
    });
    root->addWidget(finderSwitch_);

    auto* fileRow = new QHBoxLayout();
    fileRow->setSpacing(10);
    importButton_ = new QPushButton(this);
    importButton_->setToolTip("Pelisound's tag list and the tags on its files, into a group Pelisound; nothing in Pelisound changes");
    connect(importButton_, &QPushButton::clicked, this, [this] { model_->importPelisound(); });
    fileRow->addWidget(importButton_);
    auto* prune = new QPushButton("Prune Missing Files", this);
    connect(prune, &QPushButton::clicked, this, [this] { model_->pruneMissingFiles(); });
    fileRow->addWidget(prune);
    fileRow->addStretch(1);
    root->addLayout(fileRow);

    statusLabel_ = new QLabel(this);
    statusLabel_->setWordWrap(true);
    statusLabel_->setFont(sized(font(), 0.85));
    statusLabel_->setMaximumHeight(statusLabel_->fontMetrics().lineSpacing() * 2 + 2);
    secondary(*statusLabel_);
    root->addWidget(statusLabel_);
}

void TagsWindowView::addTag() {
    if (model_->addTag(newTagField_->text().toStdString(), pickedGroup_)) newTagField_->clear();
}

void TagsWindowView::addGroup() {
    if (const auto picked = model_->addGroup(newGroupField_->text().toStdString())) {
        pickedGroup_ = *picked;
        newGroupField_->clear();
        redraw();
    }
}

void TagsWindowView::redraw() {
    groupPicker_->clear();
    for (const TagGroup& group : model_->groups()) groupPicker_->addItem(qtext(group.name));
    // A picked name that no group bears (the group was renamed or deleted) stays picked: the store
    // makes a group of that name for the next new tag.
    const int index = groupPicker_->findText(qtext(pickedGroup_), Qt::MatchFixedString | Qt::MatchCaseSensitive);
    groupPicker_->setCurrentIndex(index);
    if (index < 0) groupPicker_->setPlaceholderText(qtext(pickedGroup_));

    rebuildGroups();
    {
        const QSignalBlocker quiet(finderSwitch_);
        finderSwitch_->setChecked(model_->finderTags());
    }
    importButton_->setText(qtext(model_->importButtonTitle()));
    statusLabel_->setText(qtext(model_->statusLine()));
}

void TagsWindowView::rebuildGroups() {
    while (QLayoutItem* item = groupsLayout_->takeAt(0)) {
        // Later, not now: the rebuild may run from a menu of the section being replaced.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    for (size_t i = 0; i < model_->groups().size(); ++i) groupsLayout_->addWidget(makeGroupSection(i));
    groupsLayout_->addStretch(1);
}

QWidget* TagsWindowView::makeGroupSection(size_t index) {
    const TagGroup group = model_->groups()[index];
    auto* section = new QWidget();
    section->setObjectName(qtext("group:" + group.name));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);

    auto* header = new QHBoxLayout();
    auto* name = new QLabel(qtext(group.name), section);
    name->setFont(sized(font(), 1.0, true));
    header->addWidget(name);
    header->addStretch(1);
    QToolButton* actions = menuButton(section);
    auto* menu = new QMenu(actions);
    menu->addAction("Rename Group\u2026", this, [this, name = group.name] { model_->renameGroup(name); });
    QAction* remove = menu->addAction("Delete Group", this, [this, name = group.name] { model_->deleteGroup(name); });
    remove->setEnabled(model_->groups().size() >= 2);
    actions->setMenu(menu);
    header->addWidget(actions);
    layout->addLayout(header);

    if (group.tags.empty()) {
        auto* empty = new QLabel("No tags yet.", section);
        empty->setFont(sized(font(), 0.95));
        secondary(*empty);
        layout->addWidget(empty);
    }
    for (const std::string& tag : group.tags) layout->addWidget(makeTagRow(tag, group.name));
    return section;
}

QWidget* TagsWindowView::makeTagRow(const std::string& tag, const std::string& group) {
    auto* row = new QWidget();
    row->setObjectName(qtext("tag:" + tag));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);

    auto* symbol = new QLabel(row);
    symbol->setPixmap(tagSymbol(palette().color(QPalette::Disabled, QPalette::WindowText)));
    layout->addWidget(symbol);
    auto* name = new QLabel(qtext(tag), row);
    name->setFont(sized(font(), 0.95));
    layout->addWidget(name);
    auto* count = new QLabel(QString::number(model_->count(tag)), row);
    count->setFont(sized(font(), 0.85));
    secondary(*count);
    layout->addWidget(count);
    layout->addStretch(1);

    auto* show = new QPushButton("Show", row);
    show->setFont(sized(font(), 0.85));
    show->setToolTip("The Library lists the sounds with this tag");
    connect(show, &QPushButton::clicked, this, [this, tag] { model_->showTag(tag); });
    layout->addWidget(show);

    QToolButton* actions = menuButton(row);
    auto* menu = new QMenu(actions);
    menu->addAction("Rename\u2026", this, [this, tag] { model_->renameTag(tag); });
    QMenu* moveTo = menu->addMenu("Move to");
    for (const TagGroup& target : model_->groups()) {
        QAction* item = moveTo->addAction(qtext(target.name), this,
                                          [this, tag, to = target.name] { model_->moveTag(tag, to); });
        item->setEnabled(target.name != group);
    }
    menu->addSeparator();
    menu->addAction("Delete\u2026", this, [this, tag] { model_->deleteTag(tag); });
    actions->setMenu(menu);
    layout->addWidget(actions);
    return row;
}

}  // namespace tl
