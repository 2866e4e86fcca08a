#include "ui/widgets/SearchField.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "library/AudioMLClassifer.h"

namespace tl {

namespace {

int tagOf(const QAction& item) {
    bool ok = false;
    const int tag = item.data().toInt(&ok);
    return ok ? tag : 0;
}

QAction* tagged(QMenu& menu, const QString& title, int tag) {
    QAction* item = menu.addAction(title);
    item->setData(tag);
    return item;
}

// A magnifier in the field's text colour, for the action that opens the menu.
QIcon magnifier(const QColor& color) {
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(2.5, 2.5, 8, 8));
    painter.drawLine(QPointF(9.6, 9.6), QPointF(13.5, 13.5));
    return QIcon(picture);
}

}  // namespace

SearchField::SearchField(QWidget* parent) : SearchField(AudioMLClassifer::tonalithModelCategories(), parent) {}

SearchField::SearchField(std::optional<std::vector<std::string>> categories, QWidget* parent) : QLineEdit(parent) {
    setClearButtonEnabled(true);
    buildMenu(categories);
    QAction* opener = addAction(magnifier(palette().color(QPalette::Text)), QLineEdit::LeadingPosition);
    opener->setObjectName("searchMenuButton");
    connect(opener, &QAction::triggered, this, [this] { popUpMenu(); });
    connect(this, &QLineEdit::returnPressed, this, [this] { record(text()); });
}

void SearchField::setCategoriesDelegate(QObject* delegate) { delegate_ = delegate; }

SearchFieldCategoriesDelegate* SearchField::categoriesDelegate() const {
    return dynamic_cast<SearchFieldCategoriesDelegate*>(delegate_.data());
}

void SearchField::buildMenu(const std::optional<std::vector<std::string>>& categories) {
    searchesMenu_ = new QMenu("Recents", this);
    QAction* describe = searchesMenu_->addAction("✦ Describe a Sound  (type ? then words)");
    connect(describe, &QAction::triggered, this, [this] { describeMenuItemClicked(); });
    searchesMenu_->addSeparator();
    if (categories) {
        QMenu* submenu = searchesMenu_->addMenu("Categories");
        for (const std::string& label : *categories) {
            QAction* item = submenu->addAction(QString::fromStdString(label));
            connect(item, &QAction::triggered, this, [this, item] { categoriesMenuItemClicked(*item); });
        }
        searchesMenu_->addSeparator();
    }
    tagged(*searchesMenu_, "Recent Searches", recentsTitleTag)->setEnabled(false);
    tagged(*searchesMenu_, "Item", recentsItemTag);
    searchesMenu_->addSeparator();
    connect(tagged(*searchesMenu_, "Clear Menu", recentsClearTag), &QAction::triggered, this, [this] { recents_.clear(); });
    tagged(*searchesMenu_, "No Recent Searches", noRecentsTag)->setEnabled(false);
}

QMenu* SearchField::makeShownMenu(QWidget* parent) const {
    auto* shown = new QMenu(parent);
    const bool any = !recents_.isEmpty();
    for (QAction* item : searchesMenu_->actions()) {
        switch (tagOf(*item)) {
            case recentsTitleTag:
            case recentsClearTag:
                if (any) shown->addAction(item);
                break;
            case noRecentsTag:
                if (!any) shown->addAction(item);
                break;
            case recentsItemTag:
                for (const QString& search : recents_) {
                    QAction* recent = shown->addAction(search);
                    // A recent search is run again as if typed and entered.
                    connect(recent, &QAction::triggered, this, [field = const_cast<SearchField*>(this), search] {
                        field->setText(search);
                        emit field->returnPressed();
                    });
                }
                break;
            default:
                shown->addAction(item);
        }
    }
    return shown;
}

void SearchField::categoriesMenuItemClicked(const QAction& item) {
    const QString label = item.text();
    setText(label);
    if (SearchFieldCategoriesDelegate* delegate = categoriesDelegate())
        delegate->searchFieldCategoriesDelegateDidSelectItem(*this, label);
}

void SearchField::describeMenuItemClicked() {
    setText("? ");
    // Without a window on screen there is nowhere to type yet: the text alone is set.
    if (!isVisible()) return;
    setFocus(Qt::OtherFocusReason);
    deselect();
    setCursorPosition(static_cast<int>(text().size()));
}

void SearchField::record(const QString& search) {
    if (search.trimmed().isEmpty()) return;
    recents_.removeAll(search);
    recents_.prepend(search);
    while (recents_.size() > maximumRecents) recents_.removeLast();
}

void SearchField::popUpMenu() {
    QMenu* menu = makeShownMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(mapToGlobal(QPoint(0, height())));
}

}  // namespace tl
