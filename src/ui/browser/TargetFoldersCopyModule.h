#pragma once
// The Library list's copy bar: a pop-up of destinations (the sidebar's Locations and Lists
// groups), a Copy button (titled "Add" for a collection), a Move button and a Trash control. It
// does no file work: each button tells the delegate which destination was chosen. The menu is
// rebuilt, with the selection back on the first destination, whenever the favourite folders or
// the collection list are saved. Main thread.
#include <QWidget>

#include <optional>
#include <vector>

#include "library/copy/TargetMenu.h"
#include "platform/Notifications.h"

class QComboBox;
class QPushButton;
class QShortcut;
class QToolButton;

namespace tl {

class TargetFoldersCopyModule : public QWidget {
    Q_OBJECT
public:
    explicit TargetFoldersCopyModule(QWidget* parent = nullptr);
    ~TargetFoldersCopyModule() override;

    TargetFoldersCopyModuleDelegate* delegate = nullptr;  // not owned; the delegate outlives the bar

    QComboBox* popupButton() const { return popupButton_; }
    QPushButton* copyButton() const { return copyButton_; }
    QPushButton* moveButton() const { return moveButton_; }
    QToolButton* trashButton() const { return trashButton_; }
    const std::vector<TargetMenuEntry>& menuEntries() const { return entries_; }

    void rebuildTargetMenu();
    void updateButtons();
    std::optional<CopyTarget> selectedTarget() const;
    // Selects the pop-up item of a menu entry, as its shortcut does.
    void selectEntry(size_t entry);

    void copyFiles();
    void moveFiles();
    void moveToTrash();

private:
    QComboBox* popupButton_ = nullptr;
    QPushButton* copyButton_ = nullptr;
    QPushButton* moveButton_ = nullptr;
    QToolButton* trashButton_ = nullptr;
    std::vector<TargetMenuEntry> entries_;
    std::vector<QShortcut*> shortcuts_;
    Observation favouritesObservation_;
    Observation collectionsObservation_;
};

}  // namespace tl
