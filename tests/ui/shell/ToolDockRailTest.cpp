// The dock rail and its buttons: how the column fits the window's height, which tools it shows
// and their Ctrl+digits, the buttons' tips, marks, context menus and drops, the help button and
// the tip window beside the rail.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QShortcut>
#include <memory>

#include "support/TestApplication.h"
#include "ui/hive/PointerEvents.h"
#include "assistant/HelpStore.h"
#include "ui/help/HelpWindowController.h"
#include "ui/hive/HiveScheme.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/shell/DockTip.h"
#include "ui/shell/HelpRailButton.h"
#include "ui/shell/KeyNames.h"
#include "ui/shell/ToolDock.h"
#include "ui/shell/ToolDockButton.h"
#include "ui/shell/ToolDockView.h"
#include "ui/workspace/WorkspaceStore.h"

namespace tl {
namespace {

// A column of ten buttons in four groups.
constexpr int buttons = 10, dividers = 3;

// Lets queued geometry changes and layout requests arrive.
void settle() {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

TEST(DockMetrics, TheColumnShrinksByOneFactorAndDropsItsNamesFirst) {
    // At full size the labelled column is 849 points long, the bare one 565.
    EXPECT_DOUBLE_EQ(DockMetrics::length(true, buttons, dividers, 1, 1.0), 849);
    EXPECT_DOUBLE_EQ(DockMetrics::length(false, buttons, dividers, 1, 1.0), 565);
    struct Case { const char* name; double available; bool compact; DockMetrics expected; };
    const Case cases[] = {
        {"tall enough", 900, false, {1, true}},
        {"tall enough, compact", 900, true, {1, false}},
        {"a little short: labels stay", 849 * 0.8, false, {0.8, true}},
        {"just at 0.75: labels stay", 849 * 0.75, false, {0.75, true}},
        {"below 0.75: no labels, and the bare rail fits", 849 * 0.7, false, {1, false}},
        {"shorter still: the bare rail shrinks", 500, false, {500.0 / 565, false}},
        {"compact keeps shrinking without labels", 300, true, {300.0 / 565, false}},
        {"never below 0.4", 100, true, {0.4, false}},
        {"never below 0.4, labels dropped", 100, false, {0.4, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // fit() is given the height inside the paddings and keeps 24 points of it free.
        const DockMetrics fit = DockMetrics::fit(c.available + 24, buttons, dividers, c.compact, 1.0);
        EXPECT_NEAR(fit.scale, c.expected.scale, 1e-9);
        EXPECT_EQ(fit.labels, c.expected.labels);
    }
}

TEST(DockMetrics, NameLinesGrowWithTheTextSizeOnlyUpToLarger) {
    test::application();
    HiveSchemeStore::shared().setTextSize(HiveTextSize::largest);
    EXPECT_DOUBLE_EQ(dockLabelFactor(), 1.15);
    EXPECT_DOUBLE_EQ(DockMetrics::length(true, buttons, dividers, 1), DockMetrics::length(true, buttons, dividers, 1, 1.15));
    HiveSchemeStore::shared().setTextSize(HiveTextSize::standard);
    EXPECT_DOUBLE_EQ(dockLabelFactor(), 1.0);
}

struct Rail {
    QApplication& app = test::application();
    ToolDockView view{ToolDockModel::shared(), HiveSchemeStore::shared(), WorkspaceStore::shared()};

    explicit Rail(int height = 1000) {
        view.resize(64, height);
        view.show();
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const ToolDockButton* button : view.buttons()) out.push_back(button->tool().id);
        return out;
    }
    ToolDockButton* button(const std::string& id) const {
        for (ToolDockButton* button : view.buttons())
            if (button->tool().id == id) return button;
        return nullptr;
    }
};

TEST(ToolDockView, ShowsTheWorkspacesToolsInGroupsWithTheirDigitsAndTheFoot) {
    Rail rail;
    EXPECT_EQ(rail.ids(), (std::vector<std::string>{"library", "midi", "sounds", "phylo", "dj", "instruments", "arranger",
                                                    "tracks", "nodes", "spiral", "vessa"}));
    EXPECT_EQ(rail.view.dividerPositions().size(), 3u);
    std::string digits;
    for (const ToolDockButton* button : rail.view.buttons()) digits += button->shortcut().value_or('-');
    EXPECT_EQ(digits, "123456789--");  // the tenth tool and the assistant have none
    ASSERT_NE(rail.view.helpButton(), nullptr);
    // The assistant and the help button sit at the foot, below the last room.
    EXPECT_GT(rail.button("vessa")->y(), rail.button("spiral")->geometry().bottom());
    EXPECT_GT(rail.view.helpButton()->y(), rail.button("vessa")->geometry().bottom());

    // A workspace of Tracks alone: the Library, Tracks and the foot; empty groups leave no divider
    // behind, and Tracks keeps its digit.
    WorkspaceStore::shared().setCurrent(Workspace{{"tracks"}});
    EXPECT_EQ(rail.ids(), (std::vector<std::string>{"library", "tracks", "vessa"}));
    EXPECT_EQ(rail.view.dividerPositions().size(), 1u);
    EXPECT_EQ(rail.button("tracks")->shortcut(), '8');
    WorkspaceStore::shared().setCurrent(Workspace{});
    EXPECT_EQ(rail.ids(), (std::vector<std::string>{"library", "vessa"}));
    EXPECT_TRUE(rail.view.dividerPositions().empty());
    WorkspaceStore::shared().reveal("dj");
    EXPECT_EQ(rail.ids(), (std::vector<std::string>{"library", "dj", "vessa"}));
}

TEST(ToolDockView, TheColumnFitsTheRailsHeight) {
    // The program's rail: ten rooms and the assistant in four groups, 923 points long at full size.
    Rail rail(1000);
    EXPECT_EQ(rail.view.metrics(), (DockMetrics{1, true}));
    rail.view.resize(64, 900);
    EXPECT_EQ(rail.view.metrics(), (DockMetrics{(900.0 - 16 - 24) / 923, true}));
    rail.view.resize(64, 600);
    const DockMetrics short_ = rail.view.metrics();
    EXPECT_FALSE(short_.labels);
    EXPECT_DOUBLE_EQ(short_.scale, (600.0 - 16 - 24) / 612);
    // Every item lies inside the rail.
    for (const ToolDockButton* button : rail.view.buttons()) EXPECT_LE(button->geometry().bottom(), 600);
    EXPECT_LE(rail.view.helpButton()->geometry().bottom(), 600);
    rail.view.resize(64, 760);
    EXPECT_TRUE(rail.view.metrics().labels);
    EXPECT_DOUBLE_EQ(rail.view.metrics().scale, (760.0 - 16 - 24) / 923);
}

TEST(ToolDockView, ADoubleClickTogglesCompactMode) {
    Rail rail;
    test::mouse(rail.view, QEvent::MouseButtonDblClick, QPointF(30, 880));
    EXPECT_TRUE(ToolDockModel::shared().compact());
    EXPECT_FALSE(rail.view.metrics().labels);
    test::mouse(rail.view, QEvent::MouseButtonDblClick, QPointF(30, 880));
    EXPECT_FALSE(ToolDockModel::shared().compact());
}

ToolDockModel::Tool toolNamed(const std::string& id) {
    for (const auto& tool : ToolDockModel::shared().allTools())
        if (tool.id == id) return tool;
    return {};
}

TEST(ToolDockButton, TipsSplitTheHelpAtTheDashAndTellWhatIsSounding) {
    struct Case { const char* name; ToolDockModel::Tool tool; bool playing; const char* title; const char* line; };
    ToolDockModel::Tool plain;
    plain.id = plain.name = plain.help = "Plain";
    const Case cases[] = {
        {"library", toolNamed("library"), false, "Library", "browse, search and analyze your sounds (Ctrl+1)"},
        {"tracks playing", toolNamed("tracks"), true, "Tracks",
         "arrange layers into a piece (Ctrl+8; Alt-click for a window) Playing now."},
        {"help equal to the name", plain, false, "Plain", ""},
        {"help equal to the name, playing", plain, true, "Plain", " Playing now."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [title, line] = ToolDockButton::tipText(c.tool, c.playing);
        EXPECT_EQ(title.toStdString(), c.title);
        EXPECT_EQ(line.toStdString(), c.line);
    }
}

TEST(DockKeyNames, TipsNameTheKeysALinuxUserPresses) {
    test::application();
    struct Case { const char* id; const char* line; };
    const Case cases[] = {
        {"library", "browse, search and analyze your sounds (Ctrl+1)"},
        {"midi", "search by key, tempo, feel (Ctrl+2; Alt-click for a window)"},
        {"phylo", "the hex map of your sounds, in its own window (Ctrl+4)"},
        {"nodes", "patchable alchemy canvas (Ctrl+9; Alt-click for a window)"},
        {"spiral", "live pitch spiral (Ctrl+Tab to reach it; Alt-click for a window)"},
        {"vessa", "Sonic Agent beside the room (Ctrl+Alt+L; Alt-click for a window)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        for (const auto& tool : ToolDockModel::shared().allTools())
            if (tool.id == c.id) EXPECT_EQ(ToolDockButton::tipText(tool, false).second.toStdString(), c.line);
    }
    // No tip keeps a Mac glyph.
    for (const auto& tool : ToolDockModel::shared().allTools()) {
        const auto [title, line] = ToolDockButton::tipText(tool, false);
        for (const char* glyph : {"⌘", "⌥", "⌃", "⇧"}) EXPECT_FALSE((title + line).contains(QString::fromUtf8(glyph))) << tool.id;
    }
    // Text without glyphs passes unchanged.
    EXPECT_EQ(linuxKeyNames("Tracks ▸ ⋯ ▸ Save as Song…"), "Tracks ▸ ⋯ ▸ Save as Song…");
}

TEST(DockKeyNames, TheAssistantsTipNamesItsMenuItemsKey) {
    test::application();
    QMenuBar bar;
    bar.addMenu("View");
    ToolDock::installPaneMenuItem(bar);
    ASSERT_NE(ToolDock::paneMenuItem(), nullptr);
    const QString key = ToolDock::paneMenuItem()->shortcut().toString(QKeySequence::PortableText);
    EXPECT_TRUE(ToolDockButton::tipText(ToolDockModel::shared().vessa(), false).second.contains("(" + key + ";"));
}

TEST(ToolDockButton, ContextMenusOfferHelpAWindowAndShowHere) {
    Rail rail;
    struct Case { const char* id; std::vector<std::string> items; };
    const Case cases[] = {
        {"library", {"Help for Library", "Show Here"}},
        {"tracks", {"Help for Tracks", "Open in New Window", "Show Here"}},
        {"phylo", {"Help for Explorer", "Open in New Window"}},
        {"vessa", {"Help for Vessa", "Open in New Window"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        std::unique_ptr<QMenu> menu(rail.button(c.id)->makeMenu(nullptr));
        std::vector<std::string> items;
        for (const QAction* action : menu->actions()) items.push_back(action->text().toStdString());
        EXPECT_EQ(items, c.items);
    }
}

TEST(ToolDockButton, CurrentMarksFollowTheRoomAndThePane) {
    test::application();
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* library = new QWidget(window.centralWidget());
    window.resize(1400, 900);
    window.show();
    ToolDock::installIn(window, *library);
    settle();
    auto* rail = static_cast<ToolDockView*>(ToolDock::dockView());
    auto current = [&] {
        std::vector<std::string> ids;
        for (const ToolDockButton* button : rail->buttons())
            if (button->isCurrent()) ids.push_back(button->tool().id);
        return ids;
    };
    EXPECT_EQ(current(), std::vector<std::string>{"library"});
    ToolDock::select(Room::tracks, false);
    ToolDock::select(Room::phylo, false);  // the explorer is never the current room
    EXPECT_EQ(current(), std::vector<std::string>{"tracks"});
    ToolDock::showVessa();
    EXPECT_EQ(current(), (std::vector<std::string>{"tracks", "vessa"}));

    // The current bar is drawn in the accent at the rail's left edge; the assistant's hexagon keeps
    // its idle colours.
    ToolDockButton* tracks = nullptr;
    for (ToolDockButton* button : rail->buttons())
        if (button->tool().id == "tracks") tracks = button;
    const QImage shot = tracks->grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, shot.height() / 2), HiveScheme::current().sound);
    EXPECT_TRUE(tracks->isChecked());  // what accessibility reports as selected
}

TEST(ToolDockButton, AClickShowsTheRoomAndAltClickOpensItsWindow) {
    test::application();
    QMainWindow window;
    window.setCentralWidget(new QWidget);
    auto* library = new QWidget(window.centralWidget());
    window.resize(1400, 900);
    window.show();
    ToolDock::installIn(window, *library);
    settle();
    auto* rail = static_cast<ToolDockView*>(ToolDock::dockView());
    auto button = [&](const std::string& id) {
        for (ToolDockButton* b : rail->buttons())
            if (b->tool().id == id) return b;
        return static_cast<ToolDockButton*>(nullptr);
    };
    auto click = [&](const std::string& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        test::press(*button(id), QPointF(20, 20), modifiers);
        test::mouse(*button(id), QEvent::MouseButtonRelease, QPointF(20, 20), modifiers);
    };
    click("dj");
    EXPECT_EQ(ToolDockModel::shared().current(), Room::dj);
    click("spiral", Qt::AltModifier);
    QWidget* spiral = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Spiral") spiral = w;
    ASSERT_NE(spiral, nullptr);
    EXPECT_EQ(ToolDockModel::shared().current(), Room::dj);
    // With its window on screen, the Spiral button brings that window forward instead.
    click("spiral");
    EXPECT_EQ(ToolDockModel::shared().current(), Room::dj);
    // The assistant's button toggles the pane.
    click("vessa");
    EXPECT_TRUE(ToolDock::isPaneShowing());
    click("vessa");
    EXPECT_FALSE(ToolDock::isPaneShowing());
    // Ctrl+8 is the Tracks button's, in the main window.
    const auto keys = button("tracks")->findChildren<QShortcut*>();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(keys.front()->key(), QKeySequence("Ctrl+8"));
    EXPECT_EQ(keys.front()->context(), Qt::WindowShortcut);
    emit keys.front()->activated();
    EXPECT_EQ(ToolDockModel::shared().current(), Room::tracks);
    EXPECT_TRUE(button("vessa")->findChildren<QShortcut*>().isEmpty());
}

TEST(ToolDockButton, OnlyTracksDJExplorerAndDevurTakeDrops) {
    Rail rail;
    for (const ToolDockButton* button : rail.view.buttons()) {
        SCOPED_TRACE(button->tool().id);
        const bool takes = button->tool().id == "tracks" || button->tool().id == "dj" || button->tool().id == "phylo" ||
                           button->tool().id == "nodes";
        EXPECT_EQ(button->acceptDrops(), takes);
    }
    // Dragging files over the Tracks button highlights it until the drag leaves.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile("/tmp/a.wav")});
    ToolDockButton* tracks = rail.button("tracks");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tracks, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(tracks->isDropTargeted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(tracks, &leave);
    EXPECT_FALSE(tracks->isDropTargeted());
}

TEST(HelpRailButton, OpensHelpAtTheCurrentRoomAndTellsSoOnHover) {
    Rail rail;
    ToolDockModel::shared().setCurrent(Room::tracks);
    HelpRailButton* help = rail.view.helpButton();
    EXPECT_EQ(help->accessibleName(), "Tonalith Help");
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(help, &enter);
    ASSERT_NE(DockTip::shared().label(), nullptr);
    EXPECT_EQ(DockTip::shared().label()->title(), "Help");
    EXPECT_EQ(DockTip::shared().label()->line(), "This room first.");
    EXPECT_TRUE(DockTip::shared().panel()->isVisible());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(help, &leave);
    EXPECT_FALSE(DockTip::shared().panel()->isVisible());

    help->click();
    ASSERT_NE(HelpWindowController::window(), nullptr);
    EXPECT_TRUE(HelpWindowController::window()->isVisible());
    EXPECT_EQ(HelpWindowController::shownEntry(), HelpStore::shared().roomEntryID("tracks"));
}

TEST(DockTip, HoveringAButtonShowsItsTipUntilTheRailIsRebuiltWithoutIt) {
    Rail rail;
    QEnterEvent enter(QPointF(20, 20), QPointF(20, 20), QPointF(20, 20));
    QApplication::sendEvent(rail.button("tracks"), &enter);
    ASSERT_NE(DockTip::shared().label(), nullptr);
    EXPECT_EQ(DockTip::shared().label()->title(), "Tracks");
    EXPECT_TRUE(DockTip::shared().panel()->isVisible());
    EXPECT_TRUE(rail.button("tracks")->isHovering());
    WorkspaceStore::shared().setCurrent(Workspace{{"dj"}});
    EXPECT_EQ(rail.button("tracks"), nullptr);
    EXPECT_FALSE(DockTip::shared().panel()->isVisible());
}

TEST(DockTip, SitsRightOfTheItemAndStaysOnTheScreen) {
    test::application();
    QWidget window;
    window.show();
    const QRect visible = window.screen()->availableGeometry();
    struct Case { const char* name; int itemTop; };
    const Case cases[] = {{"middle", visible.center().y()}, {"bottom", visible.bottom() - 10}, {"top", visible.top() - 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect item(visible.left() + 10, c.itemTop, 40, 20);
        DockTip::shared().show("Tracks", "arrange layers into a piece", item, &window);
        const QRect tip = DockTip::shared().panel()->geometry();
        EXPECT_EQ(tip.left(), item.right() + 1 + 6);
        EXPECT_GE(tip.top(), visible.top());
        EXPECT_LE(tip.bottom(), visible.bottom());
        if (std::string(c.name) == "middle") EXPECT_NEAR(tip.center().y(), item.center().y(), 1);
        EXPECT_LE(tip.width(), 260 + 8);
    }
    DockTip::shared().hide();
    EXPECT_FALSE(DockTip::shared().panel()->isVisible());
}

}  // namespace
}  // namespace tl
