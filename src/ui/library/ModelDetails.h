#pragma once
// The model details sheet over the Library window: which sound model is installed and the
// categories it was trained on, whether the sheet opens at every launch, and the export of an
// empty folder tree with one folder per category. A new sheet is made for every presentation, its
// details set before it is shown. Main thread only.
#include <QDialog>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QCheckBox;
class QFileDialog;
class QPlainTextEdit;
class QPushButton;

namespace tl {

class ModelDetails : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* exportPanelTitle = "Select Folder for Export";

    // Makes the category folders below the chosen root; the program installs the library's
    // makeCategoryFolders. Without one an export only logs that nothing was made.
    using CategoryFolderMaker = std::function<void(const std::optional<std::filesystem::path>& root)>;
    static void setCategoryFolderMaker(CategoryFolderMaker maker);

    explicit ModelDetails(QWidget* parent = nullptr);

    // The category labels to list, in order; set before the sheet is first shown.
    std::vector<std::string> details;

    QPlainTextEdit* textView() const { return textView_; }
    QCheckBox* showAtLaunchCheckbox() const { return showAtLaunchCheckbox_; }
    QPushButton* closeButton() const { return closeButton_; }
    QPushButton* exportButton() const { return exportButton_; }

    // Fills the check box from the settings and the text from details; runs once, when the sheet
    // is first shown.
    void viewDidLoad();
    // Replaces the whole text with the model's description and the list of details.
    void updateText();

    void closeAction();
    // Stores the check box's state under "showModelDetailsAtLaunch"; it counts from the next launch.
    void showAtLaunchAction();
    void exportCategoryFolders();
    // Opens the export panel as a sheet on this window and returns it; confirming it makes the
    // category folders below the chosen folder, cancelling does nothing.
    QFileDialog* chooseExportFolder();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPlainTextEdit* textView_ = nullptr;
    QCheckBox* showAtLaunchCheckbox_ = nullptr;
    QPushButton* closeButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    bool loaded_ = false;
};

}  // namespace tl
