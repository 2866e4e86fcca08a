// The Library view the main window shows: its sound table, column browser, quick preview and copy
// bar, and `current`, which the tool dock and the Recordings shortcut read.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>
#include <QCoreApplication>
#include <QMouseEvent>

#include "library/AudioMLItem.h"
#include "platform/Notifications.h"
#include "px/PXQuickPreviewView.h"
#include "support/TestApplication.h"
#include "ui/browser/TLFolderColumnBrowser.h"
#include "ui/browser/TargetFoldersCopyModule.h"
#include "ui/library/AudioListViewController.h"
#include "ui/shell/ToolDockModel.h"

namespace tl {
namespace {

TEST(AudioListViewController, IsCurrentWhileItLivesAndItsPreviewMarksTheLibraryOnlyWhenPlaying) {
    test::application();
    EXPECT_EQ(AudioListViewController::current(), nullptr);
    ToolDockModel model(ToolDockSources::live());
    {
        AudioListViewController library;
        EXPECT_EQ(AudioListViewController::current(), &library);
        ASSERT_NE(library.folderColumnBrowser(), nullptr);
        ASSERT_NE(library.audioQuickPreview(), nullptr);
        ASSERT_NE(library.copyBar(), nullptr);
        EXPECT_TRUE(library.isAncestorOf(library.folderColumnBrowser()));
        EXPECT_TRUE(library.isAncestorOf(library.audioQuickPreview()));
        EXPECT_TRUE(library.isAncestorOf(library.copyBar()));
        EXPECT_FALSE(library.audioQuickPreview()->audioPlayerIsPlaying());
        model.refreshPlayingRooms();
        EXPECT_EQ(model.playingIDs().count("library"), 0u);
    }
    EXPECT_EQ(AudioListViewController::current(), nullptr);
    model.refreshPlayingRooms();
    EXPECT_TRUE(model.playingIDs().empty());
}

AudioMLItemsList::ItemRef sound(const std::string& path, double duration) {
    auto made = std::make_shared<AudioMLItem>(AudioMLItem::ForSerialized{}, std::filesystem::path(path), false, false,
                                              std::nullopt, 0, std::nullopt, 0, std::nullopt);
    made->duration = duration;
    return made;
}

void pressRight(QWidget* widget, QPoint at) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), widget->mapToGlobal(QPointF(at)), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
}

TEST(AudioListViewController, TableFollowsTheListRowByRowAndKeepsTheSelectionOnItsFilesWhenSorted) {
    test::application();
    AudioListViewController library;
    auto& list = library.listModel();
    const auto a = sound("/s/a.wav", 3), b = sound("/s/b.wav", 1), c = sound("/s/c.wav", 2);
    for (const auto& made : {a, b, c}) list.append(made);
    QTableView* table = library.tableView();
    ASSERT_EQ(table->model()->rowCount(), 3);
    EXPECT_FALSE(library.selectedAudioMLItems().has_value());

    int resets = 0, changedRow = -1;
    QObject::connect(table->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(table->model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex&) { changedRow = from.row(); });
    b->category = "Kick";
    list.itemDidChange(b);
    EXPECT_EQ(changedRow, 1);
    EXPECT_EQ(table->model()->index(1, 1).data().toString(), "Kick");
    // The same when the file's read announces the item.
    c->duration = 62.5;
    NotificationCenter::shared().post(Notification{AudioMLItem::didLoadMetadataNotification, nullptr, {{"item", c}}});
    EXPECT_EQ(changedRow, 2);
    EXPECT_EQ(table->model()->index(2, 2).data().toString(), "01:02.500");

    table->selectionModel()->select(table->model()->index(0, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->selectionModel()->select(table->model()->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->sortByColumn(2, Qt::AscendingOrder);  // duration: b, a, c
    EXPECT_EQ(table->model()->index(0, 0).data().toString(), "b.wav");
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(library.numberOfSelectedItems(), 2);
    EXPECT_EQ(*library.selectedAudioMLItems(), (std::vector<AudioMLItemsList::ItemRef>{a, c}));

    // A click on a row names that row's file; a click below the rows falls back to the selection.
    table->resize(600, 400);
    const QRect thirdRow = table->visualRect(table->model()->index(2, 0));
    pressRight(table->viewport(), thirdRow.center());
    EXPECT_EQ(library.clickedRow(), 2);
    EXPECT_EQ(library.clickedOrSelectedURL(), std::filesystem::path("/s/c.wav"));
    pressRight(table->viewport(), QPoint(5, 390));
    EXPECT_EQ(library.clickedRow(), -1);
    EXPECT_EQ(library.clickedOrSelectedURL(), std::filesystem::path("/s/a.wav"));
}

}  // namespace
}  // namespace tl
