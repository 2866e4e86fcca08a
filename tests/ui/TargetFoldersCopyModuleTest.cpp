// The copy bar's widgets: the pop-up built from the sidebar groups with disabled headers, the
// buttons following the selection, the rebuild on a favourites change, and the delegate calls.
#include "ui/browser/TargetFoldersCopyModule.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QToolButton>

#include <nlohmann/json.hpp>

#include "library/SessionBinStore.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;

struct RecordingDelegate : TargetFoldersCopyModuleDelegate {
    std::vector<std::string> calls;
    void targetFoldersCopyModuleDidClickCopy(TargetFoldersCopyModule*, const fs::path& f) override {
        calls.push_back("copy " + f.string());
    }
    void targetFoldersCopyModuleDidClickMove(TargetFoldersCopyModule*, const fs::path& f) override {
        calls.push_back("move " + f.string());
    }
    void targetFoldersCopyModuleDidClickTrash(TargetFoldersCopyModule*) override { calls.push_back("trash"); }
};

int rowOf(const QComboBox* popup, const QString& text) { return popup->findText(text); }

TEST(TargetFoldersCopyModule, PopupButtonsAndRebuildFollowTheSidebar) {
    test::application();
    test::TempFolder temp;
    fs::create_directories(temp / "Kits");
    Defaults::standard().set("targetFolders", nlohmann::json::array({fileURLText(temp / "Kits")}));
    Defaults::standard().set("collectionListItems", nlohmann::json::array({fileURLText(temp / "Drums.Tonalith")}));

    TargetFoldersCopyModule module;
    RecordingDelegate delegate;
    module.delegate = &delegate;
    QComboBox* popup = module.popupButton();
    auto* items = qobject_cast<QStandardItemModel*>(popup->model());
    ASSERT_TRUE(items);
    EXPECT_EQ(popup->itemText(0), "Locations");
    EXPECT_FALSE(items->item(0)->isEnabled());
    EXPECT_EQ(popup->currentText(), "    Home");
    EXPECT_EQ(module.selectedTarget(), (CopyTarget{CopyTarget::Kind::folder, test::testHome()}));
    EXPECT_EQ(module.copyButton()->text(), "Copy");
    EXPECT_TRUE(module.moveButton()->isEnabled());
    const int playlists = rowOf(popup, "Playlists");
    ASSERT_GT(playlists, 0);
    EXPECT_FALSE(items->item(playlists)->isEnabled());
    EXPECT_GE(rowOf(popup, "    Kits"), 0);

    module.copyButton()->click();
    module.moveButton()->click();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"copy " + test::testHome().string(), "move " + test::testHome().string()}));

    popup->setCurrentIndex(rowOf(popup, "    Drums"));
    EXPECT_EQ(module.copyButton()->text(), "Add");
    EXPECT_TRUE(module.copyButton()->isEnabled());
    EXPECT_FALSE(module.moveButton()->isEnabled());
    delegate.calls.clear();
    module.copyFiles();  // this delegate does not add to collections
    module.moveFiles();
    EXPECT_TRUE(delegate.calls.empty());

    // A destination's shortcut selects it: Ctrl-digit for the first ten.
    const auto& entries = module.menuEntries();
    const auto drums = std::find_if(entries.begin(), entries.end(), [](const TargetMenuEntry& e) { return e.title == "    Drums"; });
    ASSERT_NE(drums, entries.end());
    ASSERT_TRUE(drums->keyDigit);
    popup->setCurrentIndex(rowOf(popup, "    Home"));
    module.selectEntry(static_cast<size_t>(drums - entries.begin()));
    EXPECT_EQ(popup->currentText(), "    Drums");
    const auto shortcuts = module.findChildren<QShortcut*>();
    const QKeySequence drumsKey(QKeyCombination(drums->modifiers == TargetMenuEntry::Modifiers::command
                                                    ? Qt::ControlModifier
                                                    : (Qt::ControlModifier | Qt::AltModifier),
                                                static_cast<Qt::Key>(Qt::Key_0 + *drums->keyDigit)));
    EXPECT_EQ(std::count_if(shortcuts.begin(), shortcuts.end(), [&](QShortcut* s) { return s->key() == drumsKey; }), 1);

    // Saving the favourites rebuilds the menu with the selection back on the first location.
    Defaults::standard().set("targetFolders", nlohmann::json::array());
    NotificationCenter::shared().post(didUpdateFavoriteFolders);
    EXPECT_EQ(rowOf(popup, "    Kits"), -1);
    EXPECT_EQ(popup->currentText(), "    Home");

    popup->setCurrentIndex(-1);
    EXPECT_EQ(module.selectedTarget(), std::nullopt);
    EXPECT_FALSE(module.moveButton()->isEnabled());
    module.trashButton()->click();
    EXPECT_EQ(delegate.calls, std::vector<std::string>{"trash"});
}

}  // namespace
}  // namespace tl
