#include "ui/browser/BatchRenameDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace tl {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The preview's one line, cut in the middle when it does not fit.
class MiddleElidedLabel : public QLabel {
public:
    using QLabel::QLabel;
    void setFullText(const QString& text) {
        full_ = text;
        setToolTip(text);
        elide();
    }
    const QString& fullText() const { return full_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    void elide() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, std::max(width(), 1))); }
    QString full_;
};

}  // namespace

BatchRenameDialog::BatchRenameDialog(std::string sampleFilename, int64_t fileCount,
                                     std::function<void(const BatchRenameSpec&)> onApply,
                                     std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      sampleFilename_(std::move(sampleFilename)),
      fileCount_(fileCount),
      onApply_(std::move(onApply)),
      onClose_(std::move(onClose)) {
    setFixedWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    title_ = new QLabel(title(), this);
    QFont headline = title_->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() + 2);
    title_->setFont(headline);
    column->addWidget(title_);

    auto* form = new QFormLayout;
    auto field = [this](QLineEdit*& edit, std::string BatchRenameSpec::*member) {
        edit = new QLineEdit(this);
        connect(edit, &QLineEdit::textChanged, this, [this, member](const QString& text) {
            spec_.*member = text.toStdString();
            refresh();
        });
        return edit;
    };
    form->addRow(QStringLiteral("New Base Name:"), field(baseName_, &BatchRenameSpec::baseName));
    baseName_->setPlaceholderText(QStringLiteral("keep current"));
    form->addRow(QStringLiteral("Find:"), field(find_, &BatchRenameSpec::findText));
    form->addRow(QStringLiteral("Replace With:"), field(replace_, &BatchRenameSpec::replaceText));
    form->addRow(QStringLiteral("Strip Characters:"), field(strip_, &BatchRenameSpec::stripCharacters));
    caseOp_ = new QComboBox(this);
    for (BatchRenameSpec::CaseOp op : BatchRenameSpec::allCaseOps()) caseOp_->addItem(qs(BatchRenameSpec::rawValue(op)));
    connect(caseOp_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0) return;
        spec_.caseOp = BatchRenameSpec::allCaseOps()[static_cast<size_t>(index)];
        refresh();
    });
    form->addRow(QStringLiteral("Case:"), caseOp_);
    form->addRow(QStringLiteral("Prefix:"), field(prefix_, &BatchRenameSpec::prefix));
    form->addRow(QStringLiteral("Suffix:"), field(suffix_, &BatchRenameSpec::suffix));

    auto* serialRow = new QHBoxLayout;
    serialize_ = new QCheckBox(QStringLiteral("Serialize, starting at"), this);
    serialStart_ = new QLineEdit(QLocale().toString(static_cast<qlonglong>(spec_.serialStart)), this);
    serialStart_->setFixedWidth(56);
    serialRow->addWidget(serialize_, 0, Qt::AlignVCenter);
    serialRow->addWidget(serialStart_, 0, Qt::AlignVCenter);
    serialRow->addStretch(1);
    form->addRow(serialRow);
    connect(serialize_, &QCheckBox::toggled, this, [this](bool on) {
        spec_.serialize = on;
        refresh();
    });
    connect(serialStart_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        // Numbers are typed as the person's locale writes them; text that is no number keeps the last one.
        const qlonglong value = QLocale().toLongLong(text.trimmed(), &ok);
        if (ok) spec_.serialStart = value;
        refresh();
    });
    column->addLayout(form);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    auto* previewRow = new QHBoxLayout;
    auto* previewLabel = new QLabel(QStringLiteral("Preview:"), this);
    QFont small = previewLabel->font();
    small.setPointSizeF(11);
    previewLabel->setFont(small);
    QPalette secondary = previewLabel->palette();
    secondary.setColor(QPalette::WindowText, secondary.color(QPalette::PlaceholderText));
    previewLabel->setPalette(secondary);
    auto* preview = new MiddleElidedLabel(this);
    QFont medium = small;
    medium.setWeight(QFont::Medium);
    preview->setFont(medium);
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    preview_ = preview;
    previewRow->addWidget(previewLabel, 0, Qt::AlignVCenter);
    previewRow->addWidget(preview_, 1, Qt::AlignVCenter);
    column->addLayout(previewRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    rename_ = new QPushButton(QStringLiteral("Rename"), this);
    rename_->setDefault(true);
    rename_->setAutoDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(rename_);
    column->addLayout(buttons);
    connect(cancel_, &QPushButton::clicked, this, [this] {
        if (onClose_) onClose_();
    });
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, cancel_, &QPushButton::click);
    connect(rename_, &QPushButton::clicked, this, [this] {
        if (spec_.isNoOp()) return;
        if (onApply_) onApply_(spec_);
        if (onClose_) onClose_();
    });
    for (QLineEdit* edit : {baseName_, find_, replace_, strip_, prefix_, suffix_, serialStart_})
        connect(edit, &QLineEdit::returnPressed, rename_, &QPushButton::click);
    refresh();
}

QString BatchRenameDialog::title() const {
    return QStringLiteral("Rename ") + QString::number(fileCount_) + QStringLiteral(" file") +
           (fileCount_ == 1 ? QString() : QStringLiteral("s"));
}

QString BatchRenameDialog::preview() const { return static_cast<MiddleElidedLabel*>(preview_)->fullText(); }

void BatchRenameDialog::refresh() {
    static_cast<MiddleElidedLabel*>(preview_)->setFullText(qs(spec_.newName(sampleFilename_, 0)));
    serialStart_->setEnabled(spec_.serialize);
    rename_->setEnabled(!spec_.isNoOp());
}

QDialog* BatchRenameDialog::presentSheet(QWidget* parent, const std::string& sampleFilename, int64_t fileCount,
                                         std::function<void(const BatchRenameSpec&)> onApply) {
    auto* sheet = new QDialog(parent);
    sheet->setWindowTitle(QStringLiteral("Batch Rename"));
    sheet->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(new BatchRenameDialog(sampleFilename, fileCount, std::move(onApply), [sheet] { sheet->close(); }, sheet));
    sheet->show();
    return sheet;
}

}  // namespace tl
