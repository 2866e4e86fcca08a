#pragma once
// The content of the Tags window: an explanation, the row that adds tags and groups, one section
// per group listing its tags with their file counts and menus, the file-manager-tags switch, the
// import and prune buttons, and the status line. Owns its TagsWindowModel and rebuilds the group
// sections whenever the model changes; the typed texts and the picked group live as long as the
// view. Main thread.
#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace tl {

class TagsWindowModel;
struct TagPrompts;

class TagsWindowView : public QWidget {
    Q_OBJECT
public:
    explicit TagsWindowView(const TagPrompts& prompts, QWidget* parent = nullptr);
    explicit TagsWindowView(QWidget* parent = nullptr);

    TagsWindowModel& model() { return *model_; }
    // The group new tags go into ("Tags" at first).
    const std::string& pickedGroup() const { return pickedGroup_; }

    // Run by Return in the fields and by the buttons.
    void addTag();
    void addGroup();

private:
    void build();
    void redraw();
    void rebuildGroups();
    QWidget* makeGroupSection(size_t index);
    QWidget* makeTagRow(const std::string& tag, const std::string& group);

    TagsWindowModel* model_ = nullptr;
    std::string pickedGroup_ = "Tags";
    QLineEdit* newTagField_ = nullptr;
    QComboBox* groupPicker_ = nullptr;
    QPushButton* addTagButton_ = nullptr;
    QLineEdit* newGroupField_ = nullptr;
    QPushButton* addGroupButton_ = nullptr;
    QVBoxLayout* groupsLayout_ = nullptr;
    QCheckBox* finderSwitch_ = nullptr;
    QPushButton* importButton_ = nullptr;
    QLabel* statusLabel_ = nullptr;
};

}  // namespace tl
