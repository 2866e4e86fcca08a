// The Library view the main window shows until the sound list lands: its column browser, quick
// preview and copy bar, and `current`, which the tool dock and the Recordings shortcut read.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tl
