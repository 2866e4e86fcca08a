#include "ui/browser/TargetFoldersCopyModule.h"

#include <QComboBox>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QToolButton>

#include <map>

namespace tl {

namespace {

constexpr int entryRole = Qt::UserRole + 1;

// The desktop icon that stands for each of the sidebar's symbol names.
QIcon symbolIcon(const std::string& symbol) {
    static const std::map<std::string, QString> themeNames{
        {"house", "user-home"},
        {"waveform.circle", "audio-x-generic"},
        {"menubar.dock.rectangle", "user-desktop"},
        {"doc", "folder-documents"},
        {"arrow.down.circle", "folder-download"},
        {"music.note", "folder-music"},
        {"film", "folder-videos"},
        {"app", "applications-other"},
        {"externaldrive", "drive-harddisk"},
        {"folder", "folder"},
        {"folder.fill", "folder"},
        {"clock", "document-open-recent"},
    };
    static QFileIconProvider provider;
    const QIcon fallback = provider.icon(QFileIconProvider::Folder);
    const auto found = themeNames.find(symbol);
    return found == themeNames.end() ? fallback : QIcon::fromTheme(found->second, fallback);
}

}  // namespace

TargetFoldersCopyModule::TargetFoldersCopyModule(QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    popupButton_ = new QComboBox(this);
    popupButton_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    copyButton_ = new QPushButton(QStringLiteral("Copy"), this);
    moveButton_ = new QPushButton(QStringLiteral("Move"), this);
    trashButton_ = new QToolButton(this);
    trashButton_->setIcon(QIcon::fromTheme(QStringLiteral("user-trash")));
    trashButton_->setText(QStringLiteral("Trash"));
    trashButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    layout->addWidget(popupButton_, 1);
    layout->addWidget(copyButton_);
    layout->addWidget(moveButton_);
    layout->addWidget(trashButton_);

    connect(popupButton_, &QComboBox::currentIndexChanged, this, [this](int) { updateButtons(); });
    connect(copyButton_, &QPushButton::clicked, this, [this] { copyFiles(); });
    connect(moveButton_, &QPushButton::clicked, this, [this] { moveFiles(); });
    connect(trashButton_, &QToolButton::clicked, this, [this] { moveToTrash(); });
    rebuildTargetMenu();

    QPointer<TargetFoldersCopyModule> weak(this);
    auto rebuild = [weak](const Notification&) {
        if (weak) weak->rebuildTargetMenu();
    };
    favouritesObservation_ = NotificationCenter::shared().observe(didUpdateFavoriteFolders, rebuild);
    collectionsObservation_ = NotificationCenter::shared().observe(didUpdateCollectionsList, rebuild);
}

TargetFoldersCopyModule::~TargetFoldersCopyModule() = default;

void TargetFoldersCopyModule::rebuildTargetMenu() {
    for (QShortcut* shortcut : shortcuts_) delete shortcut;
    shortcuts_.clear();
    const QSignalBlocker quiet(popupButton_);
    popupButton_->clear();
    entries_ = buildTargetMenu(locationsGroup(), listsGroup());
    auto* items = qobject_cast<QStandardItemModel*>(popupButton_->model());
    for (size_t i = 0; i < entries_.size(); ++i) {
        const TargetMenuEntry& entry = entries_[i];
        if (entry.role == TargetMenuEntry::Role::separator) {
            popupButton_->insertSeparator(popupButton_->count());
            continue;
        }
        const QString title = QString::fromStdString(entry.title);
        if (entry.role == TargetMenuEntry::Role::destination)
            popupButton_->addItem(symbolIcon(entry.symbolName), title, QVariant());
        else
            popupButton_->addItem(title);
        const int row = popupButton_->count() - 1;
        popupButton_->setItemData(row, static_cast<qulonglong>(i), entryRole);
        if (!entry.enabled && items) items->item(row)->setEnabled(false);
        if (entry.keyDigit) {
            // Command is Ctrl here; Control-Option is Ctrl+Alt.
            const QKeyCombination key(entry.modifiers == TargetMenuEntry::Modifiers::command
                                          ? Qt::ControlModifier
                                          : (Qt::ControlModifier | Qt::AltModifier),
                                      static_cast<Qt::Key>(Qt::Key_0 + *entry.keyDigit));
            auto* shortcut = new QShortcut(QKeySequence(key), this);
            connect(shortcut, &QShortcut::activated, this, [this, i] { selectEntry(i); });
            shortcuts_.push_back(shortcut);
        }
    }
    popupButton_->setCurrentIndex(-1);
    if (const auto first = firstDestination(entries_)) {
        const int row = popupButton_->findData(static_cast<qulonglong>(*first), entryRole);
        popupButton_->setCurrentIndex(row);
    }
    updateButtons();
}

void TargetFoldersCopyModule::selectEntry(size_t entry) {
    const int row = popupButton_->findData(static_cast<qulonglong>(entry), entryRole);
    if (row >= 0) popupButton_->setCurrentIndex(row);
    updateButtons();
}

std::optional<CopyTarget> TargetFoldersCopyModule::selectedTarget() const {
    const int row = popupButton_->currentIndex();
    if (row < 0) return std::nullopt;
    const QVariant entry = popupButton_->itemData(row, entryRole);
    if (!entry.isValid()) return std::nullopt;
    const size_t index = entry.toULongLong();
    return index < entries_.size() ? entries_[index].target : std::nullopt;
}

void TargetFoldersCopyModule::updateButtons() {
    const CopyButtonsState state = copyButtonsState(selectedTarget());
    copyButton_->setEnabled(state.copyEnabled);
    if (state.copyTitle) copyButton_->setText(QString::fromStdString(*state.copyTitle));
    moveButton_->setEnabled(state.moveEnabled);
}

void TargetFoldersCopyModule::copyFiles() { copyFilesAction(delegate, this, selectedTarget()); }
void TargetFoldersCopyModule::moveFiles() { moveFilesAction(delegate, this, selectedTarget()); }
void TargetFoldersCopyModule::moveToTrash() { moveToTrashAction(delegate, this); }

}  // namespace tl
