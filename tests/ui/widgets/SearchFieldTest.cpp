// The search field's menu: its fixed items with and without category labels, categories told to
// the delegate, the describe entry, and the recent searches filled in as the menu opens.
#include "ui/widgets/SearchField.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <memory>

#include "support/TestApplication.h"

namespace tl {
namespace {

struct Listener : QObject, SearchFieldCategoriesDelegate {
    std::vector<std::pair<SearchField*, QString>> told;
    void searchFieldCategoriesDelegateDidSelectItem(SearchField& field, const QString& label) override {
        told.emplace_back(&field, label);
    }
};

QAction* itemTitled(const QMenu& menu, const QString& title) {
    for (QAction* item : menu.actions())
        if (item->text() == title) return item;
    return nullptr;
}

TEST(SearchField, TemplateHoldsTheDescribeEntryCategoriesAndRecentsPlaces) {
    test::application();
    SearchField labelled(std::vector<std::string>{"Kick", "Snare", "Pad"}, nullptr);
    EXPECT_EQ(labelled.searchesMenu().title(), "Recents");
    EXPECT_EQ(test::menuTitles(&labelled.searchesMenu()),
              (QStringList{"✦ Describe a Sound  (type ? then words)", "-", "Categories", "-", "Recent Searches", "Item",
                           "-", "Clear Menu", "No Recent Searches"}));
    QMenu* categories = itemTitled(labelled.searchesMenu(), "Categories")->menu();
    ASSERT_NE(categories, nullptr);
    EXPECT_EQ(categories->title(), "Categories");
    EXPECT_EQ(test::menuTitles(categories), (QStringList{"Kick", "Snare", "Pad"}));
    std::vector<int> tags;
    for (const QAction* item : labelled.searchesMenu().actions()) {
        EXPECT_TRUE(item->shortcut().isEmpty());
        if (item->data().isValid()) tags.push_back(item->data().toInt());
    }
    EXPECT_EQ(tags, (std::vector<int>{1000, 1001, 1002, 1003}));

    SearchField bare(std::nullopt, nullptr);
    EXPECT_EQ(test::menuTitles(&bare.searchesMenu()),
              (QStringList{"✦ Describe a Sound  (type ? then words)", "-", "Recent Searches", "Item", "-", "Clear Menu",
                           "No Recent Searches"}));
}

TEST(SearchField, ACategoryFillsTheFieldAndTellsTheDelegateWhileItLives) {
    test::application();
    SearchField field(std::vector<std::string>{"Kick", "Snare"}, nullptr);
    QMenu* categories = itemTitled(field.searchesMenu(), "Categories")->menu();
    int searches = 0;
    QObject::connect(&field, &QLineEdit::returnPressed, [&] { ++searches; });

    itemTitled(*categories, "Snare")->trigger();  // no delegate: the field is filled, nothing more
    EXPECT_EQ(field.text(), "Snare");

    auto listener = std::make_unique<Listener>();
    field.setCategoriesDelegate(listener.get());
    itemTitled(*categories, "Kick")->trigger();
    EXPECT_EQ(field.text(), "Kick");
    ASSERT_EQ(listener->told.size(), 1u);
    EXPECT_EQ(listener->told[0].first, &field);
    EXPECT_EQ(listener->told[0].second, "Kick");

    listener.reset();  // held weakly
    EXPECT_EQ(field.categoriesDelegate(), nullptr);
    itemTitled(*categories, "Snare")->trigger();
    EXPECT_EQ(field.text(), "Snare");
    EXPECT_EQ(searches, 0);  // the field sends no search of its own
}

TEST(SearchField, DescribeLeavesAQuestionMarkAndTheCursorAfterIt) {
    test::application();
    SearchField field(std::nullopt, nullptr);
    field.setText("warm pad");
    field.show();
    for (int time = 0; time < 2; ++time) {
        itemTitled(field.searchesMenu(), "✦ Describe a Sound  (type ? then words)")->trigger();
        EXPECT_EQ(field.text(), "? ");  // replaced, not appended
        EXPECT_EQ(field.cursorPosition(), 2);
        EXPECT_FALSE(field.hasSelectedText());
    }
    SearchField hidden(std::nullopt, nullptr);
    hidden.describeMenuItemClicked();
    EXPECT_EQ(hidden.text(), "? ");
}

TEST(SearchField, RecentSearchesAreListedWhereTheTemplateSays) {
    test::application();
    SearchField field(std::nullopt, nullptr);
    std::unique_ptr<QMenu> empty(field.makeShownMenu(nullptr));
    EXPECT_EQ(test::menuTitles(empty.get()),
              (QStringList{"✦ Describe a Sound  (type ? then words)", "-", "-", "No Recent Searches"}));

    for (const char* search : {"kick", "  ", "snare", "kick"}) {
        field.setText(search);
        emit field.returnPressed();
    }
    EXPECT_EQ(field.recentSearches(), (QStringList{"kick", "snare"}));  // newest first, once each, blanks skipped
    std::unique_ptr<QMenu> shown(field.makeShownMenu(nullptr));
    EXPECT_EQ(test::menuTitles(shown.get()), (QStringList{"✦ Describe a Sound  (type ? then words)", "-",
                                                          "Recent Searches", "kick", "snare", "-", "Clear Menu"}));

    itemTitled(*shown, "snare")->trigger();  // run again as if entered
    EXPECT_EQ(field.text(), "snare");
    EXPECT_EQ(field.recentSearches(), (QStringList{"snare", "kick"}));

    for (int index = 0; index < 12; ++index) {
        field.setText(QString("search %1").arg(index));
        emit field.returnPressed();
    }
    EXPECT_EQ(field.recentSearches().size(), SearchField::maximumRecents);
    EXPECT_EQ(field.recentSearches().front(), "search 11");

    itemTitled(*shown, "Clear Menu")->trigger();
    EXPECT_TRUE(field.recentSearches().isEmpty());
}

}  // namespace
}  // namespace tl
