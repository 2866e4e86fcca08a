#include "ui/library/ModelDetails.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>

#include "foundation/Settings.h"
#include "platform/Defaults.h"
#include "platform/Log.h"

namespace tl {

namespace {

constexpr const char* kShowAtLaunchKey = "showModelDetailsAtLaunch";

constexpr const char* kIntroduction =
    "Currently Installed Model: Music Production\n"
    "This model is optimized for instrument samples and some sound effects. Items that are unknown to this "
    "model will be mapped to the closest analog.\n\n";

std::mutex& makerLock() {
    static std::mutex lock;
    return lock;
}

ModelDetails::CategoryFolderMaker& maker() {
    static ModelDetails::CategoryFolderMaker installed;
    return installed;
}

// A save panel that also takes the name of a folder that exists already as its answer: exporting
// into the same folder again must be possible, and the stock panel would only open that folder.
class ExportFolderPanel : public QFileDialog {
public:
    explicit ExportFolderPanel(QWidget* parent) : QFileDialog(parent) {
        setWindowTitle(ModelDetails::exportPanelTitle);
        setLabelText(QFileDialog::Accept, ModelDetails::exportPanelTitle);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        // Qt's own panel, so that the rule above holds on every desktop; it offers "Create New
        // Folder".
        setOption(QFileDialog::DontUseNativeDialog, true);
        setOption(QFileDialog::DontConfirmOverwrite, true);
        // The stock panel relabels its button "Open" while the name is an existing folder; here
        // that folder is the answer, so the button keeps its own title. These signals reach us
        // after the panel's own handlers, which were connected when it was made.
        if (auto* name = findChild<QLineEdit*>())
            connect(name, &QLineEdit::textChanged, this, [this] { keepAcceptTitle(); });
        connect(this, &QFileDialog::currentChanged, this, [this] { keepAcceptTitle(); });
        connect(this, &QFileDialog::directoryEntered, this, [this] { keepAcceptTitle(); });
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && QFileInfo(chosen.first()).isDir()) {
            QDialog::accept();
            return;
        }
        QFileDialog::accept();
    }

private:
    void keepAcceptTitle() {
        auto* box = findChild<QDialogButtonBox*>();
        if (!box) return;
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QDialogButtonBox::AcceptRole) button->setText(ModelDetails::exportPanelTitle);
    }
};

}  // namespace

void ModelDetails::setCategoryFolderMaker(CategoryFolderMaker make) {
    std::lock_guard guard(makerLock());
    maker() = std::move(make);
}

ModelDetails::ModelDetails(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Model Details");
    setWindowModality(Qt::WindowModal);
    resize(480, 420);

    textView_ = new QPlainTextEdit(this);
    textView_->setReadOnly(true);
    showAtLaunchCheckbox_ = new QCheckBox("Show at Launch", this);
    exportButton_ = new QPushButton("Export Category Folders\u2026", this);
    closeButton_ = new QPushButton("Close", this);
    closeButton_->setDefault(true);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(showAtLaunchCheckbox_);
    buttons->addStretch(1);
    buttons->addWidget(exportButton_);
    buttons->addWidget(closeButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(textView_, 1);
    layout->addLayout(buttons);

    // clicked, not toggled: only the person's choice is stored, never the state set from settings.
    connect(showAtLaunchCheckbox_, &QCheckBox::clicked, this, [this] { showAtLaunchAction(); });
    connect(exportButton_, &QPushButton::clicked, this, [this] { exportCategoryFolders(); });
    connect(closeButton_, &QPushButton::clicked, this, [this] { closeAction(); });
}

void ModelDetails::showEvent(QShowEvent* event) {
    if (!loaded_) viewDidLoad();
    QDialog::showEvent(event);
}

void ModelDetails::viewDidLoad() {
    loaded_ = true;
    showAtLaunchCheckbox_->setChecked(Settings::showModelDetailsAtLaunch());
    updateText();
}

void ModelDetails::updateText() {
    std::string text = kIntroduction;
    text += std::to_string(details.size());
    text += " Trained Categories:\n\n";
    for (const std::string& label : details) {
        text += label;
        text += '\n';
    }
    textView_->setPlainText(QString::fromStdString(text));
}

void ModelDetails::closeAction() { accept(); }

void ModelDetails::showAtLaunchAction() {
    Defaults::standard().setBool(kShowAtLaunchKey, showAtLaunchCheckbox_->isChecked());
}

void ModelDetails::exportCategoryFolders() { chooseExportFolder(); }

QFileDialog* ModelDetails::chooseExportFolder() {
    auto* panel = new ExportFolderPanel(this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    connect(panel, &QDialog::finished, this, [panel](int result) {
        if (result != QDialog::Accepted) return;
        const QStringList chosen = panel->selectedFiles();
        if (chosen.isEmpty() || chosen.first().isEmpty()) return;
        const std::filesystem::path root = chosen.first().toStdString();
        CategoryFolderMaker make;
        {
            std::lock_guard guard(makerLock());
            make = maker();
        }
        if (!make) {
            log("ModelDetails", "No category folders made in " + root.string() + ": nothing makes them");
            return;
        }
        make(root);
    });
    panel->open();
    return panel;
}

}  // namespace tl
