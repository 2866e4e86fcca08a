#pragma once
// The Batch Rename dialog: the person edits a rename recipe while a preview shows the new name of
// one sample file. It does no file work: Rename hands the recipe to onApply, then onClose; Cancel
// calls onClose. Each dialog starts from the default recipe. Main thread.
#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

#include "library/rename/BatchRename.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tl {

class BatchRenameDialog : public QWidget {
    Q_OBJECT
public:
    BatchRenameDialog(std::string sampleFilename, int64_t fileCount, std::function<void(const BatchRenameSpec&)> onApply,
                      std::function<void()> onClose, QWidget* parent = nullptr);

    // The dialog in a window-modal sheet titled "Batch Rename" over `parent`; the sheet closes
    // itself. Returns the sheet, already shown.
    static QDialog* presentSheet(QWidget* parent, const std::string& sampleFilename, int64_t fileCount,
                                 std::function<void(const BatchRenameSpec&)> onApply);

    const BatchRenameSpec& spec() const { return spec_; }
    QString title() const;
    QString preview() const;

    QLineEdit* baseNameField() const { return baseName_; }
    QLineEdit* findField() const { return find_; }
    QLineEdit* replaceField() const { return replace_; }
    QLineEdit* stripField() const { return strip_; }
    QComboBox* casePicker() const { return caseOp_; }
    QLineEdit* prefixField() const { return prefix_; }
    QLineEdit* suffixField() const { return suffix_; }
    QCheckBox* serializeBox() const { return serialize_; }
    QLineEdit* serialStartField() const { return serialStart_; }
    QPushButton* renameButton() const { return rename_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    std::string sampleFilename_;
    int64_t fileCount_;
    std::function<void(const BatchRenameSpec&)> onApply_;
    std::function<void()> onClose_;
    BatchRenameSpec spec_;

    QLabel* title_ = nullptr;
    QLineEdit* baseName_ = nullptr;
    QLineEdit* find_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QLineEdit* strip_ = nullptr;
    QComboBox* caseOp_ = nullptr;
    QLineEdit* prefix_ = nullptr;
    QLineEdit* suffix_ = nullptr;
    QCheckBox* serialize_ = nullptr;
    QLineEdit* serialStart_ = nullptr;
    QLabel* preview_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* rename_ = nullptr;
};

}  // namespace tl
