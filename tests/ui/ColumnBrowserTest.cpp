// The folder column browser over a generated tree: which folders are listed and in what order,
// the listing cache, browser paths against absolute paths, selection and the delegate's calls
// (click, drop, Move to Trash), drag out, the context menu, the Hive colours and the split limits.
#include "ui/browser/TLFolderColumnBrowser.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

struct RecordingDelegate : TLFolderColumnBrowserDelegate {
    std::vector<std::string> folders;
    void didSelectFolder(const std::string& path) override { folders.push_back(path); }
};

// root/ Alpha/Beta/Gamma, Track 2, Track 10, track 3, .hidden, .Trashes, a/b/Volumes, Volumes,
// a file, a link to a folder and a link to a file.
struct Tree {
    test::TempFolder temp;
    std::string root = temp.path().string();
    Tree() {
        for (const char* folder : {"Alpha/Beta/Gamma", "Track 2", "Track 10", "track 3", ".hidden", ".Trashes",
                                   "a/b/Volumes", "Volumes"})
            fs::create_directories(temp / folder);
        test::writeText(temp / "kick.wav", "k");
        fs::create_directory_symlink(temp / "Alpha", temp / "Linked");
        fs::create_symlink(temp / "kick.wav", temp / "kick link.wav");
    }
    std::string operator/(const std::string& relative) const { return root + "/" + relative; }
};

std::vector<std::string> rowNames(const QAbstractItemModel* model, const QModelIndex& parent = {}) {
    std::vector<std::string> out;
    for (int r = 0; r < model->rowCount(parent); ++r) out.push_back(model->index(r, 0, parent).data().toString().toStdString());
    return out;
}

TEST(ColumnBrowser, ListsReadableSubfoldersInNaturalOrderAndCachesEachListing) {
    test::application();
    Tree tree;
    TLFolderColumnBrowser browser;
    const auto& top = browser.subfolders(tree.root);
    EXPECT_EQ(top, (std::vector<std::string>{"a", "Alpha", "Linked", "Track 2", "track 3", "Track 10", "Volumes"}));
    // Five or more components deep, a folder named Volumes is hidden.
    EXPECT_EQ(browser.subfolders(tree / "a/b"), std::vector<std::string>{});

    // Listed once until the cache is emptied.
    fs::create_directory(tree.temp / "Zed");
    EXPECT_EQ(browser.subfolders(tree.root).size(), 7u);
    browser.showPath(tree.root);
    EXPECT_EQ(browser.subfolders(tree.root).back(), "Zed");

    TLFolderColumnBrowser hidden;
    hidden.showHiddenFiles = true;
    EXPECT_EQ(hidden.subfolders(tree.root),
              (std::vector<std::string>{".hidden", "a", "Alpha", "Linked", "Track 2", "track 3", "Track 10", "Volumes",
                                        "Zed"}));
    EXPECT_EQ(TLFolderColumnBrowser::latest(), &hidden);
}

TEST(ColumnBrowser, MapsBrowserPathsToAbsolutePathsUnderTheRoot) {
    test::application();
    TLFolderColumnBrowser browser;
    EXPECT_EQ(browser.rootPath(), "/");
    EXPECT_EQ(browser.fullPath("/Users/me"), "/Users/me");
    EXPECT_EQ(browser.browserPath("/Users/me"), "/Users/me");

    browser.setRootPath("/Users/me/");
    EXPECT_EQ(browser.rootPath(), "/Users/me");
    struct Case {
        std::string full;
        std::optional<std::string> browserPath;
    };
    const Case cases[] = {
        {"/Users/me", "/"}, {"/Users/me/Music", "/Music"}, {"/Users/meat", std::nullopt}, {"/Users", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(browser.browserPath(c.full), c.browserPath);
    }
    EXPECT_EQ(browser.fullPath("/"), "/Users/me");
    EXPECT_EQ(browser.fullPath(""), "/Users/me");
    EXPECT_EQ(browser.fullPath("/Music/Loops"), "/Users/me/Music/Loops");
}

TEST(ColumnBrowser, ModelSelectionAndClicksFollowTheTree) {
    test::application();
    Tree tree;
    TLFolderColumnBrowser browser;
    RecordingDelegate delegate;
    browser.folderDelegate = &delegate;
    browser.resize(600, 200);
    browser.show();
    browser.setRootPath(tree.root + "/");
    const QAbstractItemModel* model = browser.model();
    EXPECT_EQ(rowNames(model), (std::vector<std::string>{"a", "Alpha", "Linked", "Track 2", "track 3", "Track 10", "Volumes"}));
    EXPECT_TRUE(model->hasChildren(model->index(3, 0)));  // an empty folder still opens a column
    EXPECT_EQ(model->rowCount(model->index(3, 0)), 0);
    EXPECT_EQ(model->index(0, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(220, 230, 242));

    EXPECT_TRUE(browser.setPath("/Alpha/Beta"));
    EXPECT_EQ(browser.selectedColumn(), 1);
    EXPECT_EQ(browser.path(), "/Alpha/Beta");
    EXPECT_EQ(browser.folderOfColumn(0), tree.root);
    EXPECT_EQ(browser.folderOfColumn(2), tree / "Alpha/Beta");
    browser.browserSingleClick();
    EXPECT_EQ(delegate.folders, std::vector<std::string>{tree / "Alpha/Beta"});

    // A path whose end is not listed stops at the deepest listed folder.
    EXPECT_FALSE(browser.setPath("/Alpha/Nothing/Here"));
    EXPECT_EQ(browser.path(), "/Alpha");
    browser.showPath(tree / "Alpha/Beta/Gamma");
    EXPECT_EQ(browser.path(), "/Alpha/Beta/Gamma");
    browser.showPath(tree / "kick.wav");
    EXPECT_EQ(browser.path(), "/");

    // A path outside the root only empties the cache.
    browser.setPath("/Track 2");
    EXPECT_FALSE(browser.directoryCache().empty());
    browser.showPath("/elsewhere");
    EXPECT_TRUE(browser.directoryCache().empty());

    // A reload reads the disk again and keeps the selection.
    browser.setPath("/Alpha/Beta");
    fs::create_directory(tree.temp / "Alpha/Aardvark");
    browser.reloadKeepingSelection();
    EXPECT_EQ(browser.path(), "/Alpha/Beta");
    const QModelIndex alpha = model->index(1, 0);
    EXPECT_EQ(rowNames(model, alpha), (std::vector<std::string>{"Aardvark", "Beta"}));

    // The same root again leaves the cache alone.
    EXPECT_FALSE(browser.directoryCache().empty());
    browser.setRootPath(tree.root);
    EXPECT_FALSE(browser.directoryCache().empty());
    EXPECT_EQ(browser.path(), "/Alpha/Beta");
    EXPECT_GT(browser.rowMetrics().at("row"), 0);
    EXPECT_GT(browser.rowMetrics().at("line"), 0);
}

TEST(ColumnBrowser, DragsFolderURLsOutAndNavigatesToWhatIsDropped) {
    test::application();
    Tree tree;
    TLFolderColumnBrowser browser;
    RecordingDelegate delegate;
    browser.folderDelegate = &delegate;
    browser.setRootPath(tree.root);

    std::unique_ptr<QMimeData> data(browser.writeRows({5, 1, 99, 3}, 0));
    ASSERT_TRUE(data);
    QStringList paths;
    for (const QUrl& url : data->urls()) paths << url.toLocalFile();
    EXPECT_EQ(paths, (QStringList{QString::fromStdString(tree / "Alpha"), QString::fromStdString(tree / "Track 2"),
                                  QString::fromStdString(tree / "Track 10")}));
    EXPECT_EQ(browser.writeRows({42}, 0), nullptr);
    EXPECT_FALSE(browser.draggingImage({0}, 0).isNull());
    EXPECT_TRUE(browser.draggingImage({42}, 0).isNull());
    EXPECT_TRUE(browser.draggingImage({}, 0).isNull());

    QMimeData web;
    web.setUrls({QUrl("https://example.com/a.wav")});
    EXPECT_FALSE(browser.draggingEntered(&web));
    EXPECT_FALSE(browser.performDragOperation(&web));

    QMimeData sound;
    sound.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree / "Alpha/Beta/hit.wav"))});
    test::writeText(tree.temp / "Alpha/Beta/hit.wav", "h");
    EXPECT_TRUE(browser.draggingEntered(&sound));
    EXPECT_TRUE(browser.performDragOperation(&sound));
    EXPECT_EQ(browser.path(), "/Alpha/Beta");
    EXPECT_EQ(delegate.folders, std::vector<std::string>{tree / "Alpha/Beta"});
    EXPECT_TRUE(fs::exists(tree.temp / "Alpha/Beta/hit.wav"));  // nothing is moved or copied

    QMimeData folder;
    folder.setUrls({QUrl::fromLocalFile(QString::fromStdString(tree / "Track 2"))});
    EXPECT_TRUE(browser.performDragOperation(&folder));
    EXPECT_EQ(browser.path(), "/Track 2");
    EXPECT_EQ(delegate.folders.back(), tree / "Track 2");
}

TEST(ColumnBrowser, ContextMenuSelectsTheRowAndMoveToTrashRereadsTheParent) {
    test::ScopedEnv hooks("TONALITH_TEST_HOOKS", "1");  // no confirmation
    test::application();
    Tree tree;
    test::writeText(tree.temp / "Alpha/Beta/inside.wav", "x");
    TLFolderColumnBrowser browser;
    RecordingDelegate delegate;
    browser.folderDelegate = &delegate;
    browser.setRootPath(tree.root);
    browser.setPath("/Alpha");
    const QModelIndex beta = browser.model()->index(0, 0, browser.model()->index(1, 0));
    ASSERT_EQ(beta.data().toString(), "Beta");

    std::unique_ptr<QMenu> menu(browser.menuForIndex(beta));
    ASSERT_TRUE(menu);
    EXPECT_EQ(test::menuTitles(menu.get()), (QStringList{"Reveal in File Manager", "Add to Favorites", "-", "Move to Trash"}));
    EXPECT_EQ(browser.path(), "/Alpha/Beta");
    EXPECT_TRUE(delegate.folders.empty());  // selecting for the menu sends no click
    EXPECT_EQ(browser.contextPath(), tree / "Alpha/Beta");
    EXPECT_EQ(browser.menuForIndex(QModelIndex()), nullptr);

    browser.ctxBrowserTrash();
    EXPECT_FALSE(fs::exists(tree.temp / "Alpha/Beta"));
    EXPECT_EQ(delegate.folders, std::vector<std::string>{tree / "Alpha"});
    EXPECT_EQ(browser.path(), "/Alpha");
    EXPECT_EQ(rowNames(browser.model(), browser.model()->index(1, 0)), std::vector<std::string>{});

    // Trashing what is no longer there beeps and changes nothing.
    browser.ctxBrowserTrash();
    EXPECT_EQ(delegate.folders.size(), 1u);
}

TEST(ColumnBrowser, TrashConfirmationCountsTheEntriesInside) {
    EXPECT_EQ(TLFolderColumnBrowser::trashAlertMessage("Kicks"), "Move the folder \u201CKicks\u201D to the Trash?");
    struct Case {
        size_t count;
        const char* text;
    };
    const Case cases[] = {{0, "The folder is empty."},
                          {1, "Everything inside it goes with it (1 item)."},
                          {3, "Everything inside it goes with it (3 items)."}};
    for (const auto& c : cases) EXPECT_EQ(TLFolderColumnBrowser::trashAlertInformativeText(c.count), c.text);
}

TEST(ColumnBrowser, PaintsInTheHiveSchemeAndFollowsItsChanges) {
    test::application();
    TLFolderColumnBrowser browser;
    const HiveScheme glacier = HiveScheme::named("glacier");
    EXPECT_EQ(browser.palette().color(QPalette::Base), glacier.ground);
    // sound + (ground − sound) × 0.78 per channel: 94 + (7 − 94) × 0.78 = 26.14 of 255 …
    const QColor selection = TLBrowserCell::highlightColor();
    EXPECT_NEAR(selection.redF() * 255, 94 + (7 - 94) * 0.78, 0.01);
    EXPECT_NEAR(selection.greenF() * 255, 230 + (11 - 230) * 0.78, 0.01);
    EXPECT_NEAR(selection.blueF() * 255, 255 + (20 - 255) * 0.78, 0.01);

    HiveSchemeStore::shared().setScheme(HiveScheme::named("ember"));
    EXPECT_EQ(browser.palette().color(QPalette::Base), HiveScheme::named("ember").ground);
    EXPECT_FALSE(browser.applyCellFont());  // the font is already the Hive font
    EXPECT_EQ(mixColors(QColor(255, 0, 0), QColor(0, 0, 255), 2.0), QColor(255, 0, 0));
}

TEST(ColumnBrowser, SplitLimitsKeepTheBrowserBetweenFifteenAndSeventyFivePercent) {
    using S = ColumnBrowserCenterSplitDelegate;
    EXPECT_DOUBLE_EQ(S::constrainMinCoordinate(10, 401, 1), 60);
    EXPECT_DOUBLE_EQ(S::constrainMinCoordinate(100, 401, 1), 100);
    EXPECT_DOUBLE_EQ(S::constrainMaxCoordinate(350, 401, 1), 300);
    EXPECT_DOUBLE_EQ(S::constrainMaxCoordinate(200, 401, 1), 200);
    EXPECT_TRUE(S::canCollapseSubview(0, 2));
    EXPECT_FALSE(S::canCollapseSubview(1, 2));
    EXPECT_FALSE(S::canCollapseSubview(0, 0));
}

}  // namespace
}  // namespace tl
