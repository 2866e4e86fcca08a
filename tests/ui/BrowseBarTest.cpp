// The Library view with a folder on show: loading fills the list and arms the watcher, a package
// keeps the list and names itself, and the browse bar follows the folder, the browser's root and
// the back stack.
#include "ui/library/BrowseBar.h"

#include <gtest/gtest.h>

#include <QTableView>
#include <QToolButton>

#include "library/AudioMLItem.h"
#include "platform/Defaults.h"
#include "library/LibraryFolderLoader.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/browser/TargetFoldersCopyModule.h"
#include "ui/library/AudioListViewController.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

TEST(LibraryFolderOnShow, LoadFillsTheListAndAPackageKeepsIt) {
    test::application();
    test::TempFolder temp;
    test::writeText(temp / "Kick 10.wav", std::string(64, 'x'));
    test::writeText(temp / "Kick 2.wav", std::string(64, 'x'));
    fs::create_directory(temp / "Drums.bundle");
    test::writeText(temp / "Drums.bundle" / "in.wav", std::string(64, 'x'));

    AudioListViewController library;
    library.listModel().currentBrowsePath = temp.path().string();
    library.loadFolder(temp.path().string());
    ASSERT_EQ(library.allItems().size(), 2u);
    EXPECT_EQ(library.allItems()[0]->url->filename(), "Kick 2.wav");
    EXPECT_EQ(library.folderLoader().folderWatcher().path(), temp.path().string());
    EXPECT_FALSE(library.copyBar()->isVisibleTo(&library));
    EXPECT_EQ(library.browseBar()->deepScanButton()->text(), " Deep Scan");

    library.loadFolder((temp / "Drums.bundle").string());
    EXPECT_EQ(library.allItems().size(), 2u);
    EXPECT_EQ(library.statusMessage(), "Drums.bundle is a package, not a folder of sounds");
    EXPECT_EQ(library.folderLoader().folderWatcher().path(), temp.path().string());
}

TEST(LibraryFolderOnShow, BrowsingAFolderShowsItsSoundsInTheTable) {
    test::application();
    test::TempFolder temp;
    test::writeText(temp / "Kick 10.wav", std::string(64, 'x'));
    test::writeText(temp / "Kick 2.wav", std::string(64, 'x'));
    AudioListViewController library;
    library.setRestoringBrowsePath(true);  // keeps the person's recent folders out of the test
    library.browseFolder(temp.path().string(), true);
    EXPECT_EQ(library.listModel().currentBrowsePath, temp.path().string());
    const auto* table = library.findChild<QTableView*>();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->model()->rowCount(), 2);
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "Kick 2.wav");
    EXPECT_EQ(library.browseBar()->pathItemTitles().isEmpty(), false);
}

TEST(LibraryFolderOnShow, AFolderChosenInTheColumnBrowserIsShownAndBackReturnsToTheOneBefore) {
    test::application();
    test::TempFolder temp;
    fs::create_directories(temp / "Drums");
    test::writeText(temp / "Drums" / "Snare.wav", std::string(64, 'x'));
    AudioListViewController library;
    library.setRestoringBrowsePath(true);
    library.browseFolder(temp.path().string(), true);
    const std::string drums = (temp / "Drums").string();
    ASSERT_NE(library.folderColumnBrowser()->folderDelegate, nullptr);
    library.folderColumnBrowser()->folderDelegate->didSelectFolder(drums);
    library.folderColumnBrowser()->folderDelegate->didSelectFolder(drums);  // the folder on show again
    EXPECT_EQ(library.listModel().currentBrowsePath, drums);
    EXPECT_EQ(library.listModel().browseBackStack, std::vector<std::string>{temp.path().string()});
    EXPECT_EQ(Defaults::standard().stringValue("columnBrowserLastPath").value_or(""), drums);
    ASSERT_EQ(library.allItems().size(), 1u);
    EXPECT_EQ(library.allItems()[0]->url->filename(), "Snare.wav");
    EXPECT_EQ(library.listModel().popBrowseBack(), temp.path().string());
}

TEST(LibraryFolderOnShow, BrowseBarFollowsTheFolderTheRootAndTheBackStack) {
    test::application();
    test::TempFolder temp;
    fs::create_directories(temp / "Drums" / "Kicks");
    AudioListViewController library;
    library.folderColumnBrowser()->setRootPath(temp.path().string());
    BrowseBar& bar = *library.browseBar();

    library.updateBrowseBar();
    EXPECT_TRUE(bar.pathItemTitles().isEmpty());
    EXPECT_FALSE(bar.browseUpButton()->isEnabled());
    EXPECT_FALSE(bar.browseBackButton()->isEnabled());

    library.listModel().currentBrowsePath = (temp / "Drums" / "Kicks").string();
    library.listModel().browseBackStack = {temp.path().string()};
    library.updateBrowseBar();
    EXPECT_EQ(bar.pathItemTitles(),
              (QStringList{QString::fromStdString(temp.path().filename().string()), "Drums", "Kicks"}));
    EXPECT_TRUE(bar.browseUpButton()->isEnabled());
    EXPECT_TRUE(bar.browseBackButton()->isEnabled());

    library.listModel().currentBrowsePath = temp.path().string();
    library.updateBrowseBar();
    EXPECT_EQ(bar.pathItemTitles().size(), 1);
    EXPECT_FALSE(bar.browseUpButton()->isEnabled());

    library.listModel().currentBrowsePath = "/usr/share";
    library.updateBrowseBar();
    EXPECT_EQ(bar.pathItemTitles(), QStringList{"/usr/share"});

    QString clicked;
    QObject::connect(&bar, &BrowseBar::pathItemClicked, [&](const QString& folder) { clicked = folder; });
    for (auto* button : bar.findChildren<QToolButton*>())
        if (button->text() == "/usr/share") button->click();
    EXPECT_EQ(clicked, "/usr/share");
}

}  // namespace
}  // namespace tl
