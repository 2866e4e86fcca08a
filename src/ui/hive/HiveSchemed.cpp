#include "ui/hive/HiveSchemed.h"

#include <QVBoxLayout>

#include "ui/hive/HiveSchemeStore.h"

namespace tl {

HiveSchemed::HiveSchemed(HiveSchemeStore& store, Maker content, QWidget* parent)
    : QWidget(parent), make_(std::move(content)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(&store, &HiveSchemeStore::generationChanged, this, [this] { rebuild(); });
}

void HiveSchemed::rebuild() {
    // Deleted now rather than later, so the old content never paints once more in the old look.
    delete content_.data();
    content_ = make_ ? make_() : nullptr;
    if (content_) layout()->addWidget(content_);
}

}  // namespace tl
