#pragma once
// The Library's search field: a line edit whose magnifier opens the search menu. The menu offers
// "✦ Describe a Sound", which leaves "? " in the field with the insertion point after it (the
// Library reads text that begins with "?" as a description of a sound in words), a Categories
// submenu of the sound model's labels, which puts the label into the field and tells the
// categories delegate, and the recent searches. The menu is built once, from the labels the model
// had when the field was made. A search is recorded as recent when Return is pressed on a
// non-empty text; the newest ten are kept for the field's life. Main thread.
#include <QLineEdit>
#include <QPointer>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace tl {

class SearchField;

// Told when a category is chosen in the field's menu; the delegate decides what to search.
class SearchFieldCategoriesDelegate {
public:
    virtual void searchFieldCategoriesDelegateDidSelectItem(SearchField& field, const QString& label) = 0;

protected:
    ~SearchFieldCategoriesDelegate() = default;
};

class SearchField : public QLineEdit {
    Q_OBJECT
public:
    // The tags that mark the recent-search places in the menu template.
    enum RecentsTag { recentsTitleTag = 1000, recentsItemTag = 1001, recentsClearTag = 1002, noRecentsTag = 1003 };
    static constexpr int maximumRecents = 10;

    // With the sound model's category labels, when it has them.
    explicit SearchField(QWidget* parent = nullptr);
    // With these labels; none leaves the Categories submenu out.
    SearchField(std::optional<std::vector<std::string>> categories, QWidget* parent);

    // Held weakly: the object must also be a SearchFieldCategoriesDelegate, and once it is
    // destroyed category choices only fill the field.
    void setCategoriesDelegate(QObject* delegate);
    SearchFieldCategoriesDelegate* categoriesDelegate() const;

    // The menu template, "Recents": the items and tags as built, recent searches not filled in.
    QMenu& searchesMenu() const { return *searchesMenu_; }
    // The menu as it opens: the template with the recent searches at their place, and either the
    // recents' title and "Clear Menu" or "No Recent Searches".
    QMenu* makeShownMenu(QWidget* parent) const;

    const QStringList& recentSearches() const { return recents_; }

    void categoriesMenuItemClicked(const QAction& item);
    void describeMenuItemClicked();

private:
    void buildMenu(const std::optional<std::vector<std::string>>& categories);
    void record(const QString& search);
    void popUpMenu();

    QPointer<QObject> delegate_;
    QMenu* searchesMenu_ = nullptr;
    QStringList recents_;
};

}  // namespace tl
