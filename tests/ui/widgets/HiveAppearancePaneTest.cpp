// The appearance pane: the scheme cards and text size choices change the look only through the
// store, the pane is rebuilt at the new size, and the fixed preview follows its colour tables.
// Every test runs in a process of its own, so the store starts from the defaults each sets.
#include "ui/widgets/HiveAppearancePane.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QScrollArea>

#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/TestApplication.h"
#include "ui/hive/HiveSchemeStore.h"
#include "ui/hive/HiveSegments.h"
#include "ui/hive/PointerEvents.h"
#include "ui/preferences/Preferences.h"
#include "ui/widgets/HiveAppearancePreview.h"
#include "ui/widgets/SchemeCard.h"

namespace tl {
namespace {

QList<SchemeCard*> cards(const HiveAppearancePane& pane) { return pane.content()->findChildren<SchemeCard*>(); }

QLabel* labelWithText(const QWidget& root, const QString& text) {
    for (QLabel* label : root.findChildren<QLabel*>())
        if (label->text() == text) return label;
    return nullptr;
}

QAbstractButton* segment(const HiveAppearancePane& pane, const QString& title) {
    auto* segments = pane.content()->findChild<HiveSegments*>("appearance.textSize");
    for (QAbstractButton* button : segments->segments())
        if (button->text() == title) return button;
    return nullptr;
}

// The choice is queued to the event loop; let it land.
void settle() { QCoreApplication::processEvents(); }

TEST(HiveAppearancePreview, StepColoursFollowThePlayheadAndTheGroupsOfFour) {
    const HiveScheme scheme = HiveScheme::named("ember");
    struct Case { const char* name; bool set; int step; QColor edge, fill; };
    const Case cases[] = {
        {"set on the playhead", true, 4, hiveText, scheme.motion},
        {"set elsewhere", true, 9, hiveText, scheme.sound},
        {"unset on the playhead", false, 4, hiveShade8, hiveShade7},
        {"unset in the first group", false, 1, hiveShade6, hiveShade5},
        {"unset in the second group", false, 7, hiveShade6, hiveShade2},
        {"unset in the third group", false, 8, hiveShade6, hiveShade5},
        {"unset in the fourth group", false, 15, hiveShade6, hiveShade2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const HexColors colors = previewStepColors(c.set, c.step, scheme);
        EXPECT_EQ(colors.edge, c.edge);
        EXPECT_EQ(colors.fill, c.fill);
    }
    // Kick and Snare are set on the playhead step, Closed Hat is not.
    const auto& rows = previewDrumRows();
    EXPECT_TRUE(rows[0].steps[previewPlayhead]);
    EXPECT_TRUE(rows[1].steps[previewPlayhead]);
    EXPECT_FALSE(rows[2].steps[previewPlayhead]);
    EXPECT_EQ(std::count(rows[0].steps.begin(), rows[0].steps.end(), true), 5);

    EXPECT_EQ(cardStepFill(true, 3, scheme), scheme.motion);
    EXPECT_EQ(cardStepFill(true, 0, scheme), scheme.sound);
    EXPECT_EQ(cardStepFill(false, 3, scheme), hiveShade7);
    EXPECT_EQ(cardStepFill(false, 5, scheme), hiveShade2);
    EXPECT_EQ(cardStepFill(false, 2, scheme), hiveShade5);
}

TEST(HiveAppearancePane, ShowsTheFourSchemesWithOnlyGlacierMarkedDefault) {
    test::application();
    Defaults::standard().setString("Hive.scheme", "ember");
    HiveAppearancePane pane(HiveSchemeStore::shared());
    const QList<SchemeCard*> shown = cards(pane);
    ASSERT_EQ(shown.size(), 4);
    const char* ids[] = {"glacier", "aurora", "ember", "mono"};
    const char* names[] = {"Glacier color scheme", "Diriva color scheme", "Rirez color scheme, chosen",
                           "Mono color scheme"};
    for (int index = 0; index < 4; ++index) {
        SCOPED_TRACE(ids[index]);
        const SchemeCard& card = *shown[index];
        EXPECT_EQ(card.scheme().id, ids[index]);
        EXPECT_EQ(card.accessibleName(), names[index]);
        EXPECT_EQ(card.chosen(), index == 2);
        EXPECT_EQ(card.isChecked(), index == 2);  // the selected state, on the chosen card only
        EXPECT_EQ(card.findChild<QLabel*>("defaultBadge") != nullptr, index == 0);
        EXPECT_EQ(card.width(), 186);
    }
}

TEST(HiveAppearancePane, PickingACardChangesTheSchemeOnceAndRebuildsThePane) {
    test::application();
    Defaults::standard().setString("Hive.scheme", "glacier");
    HiveSchemeStore& store = HiveSchemeStore::shared();
    HiveAppearancePane pane(store);
    pane.resize(900, 1200);
    pane.show();
    int announced = 0;
    Observation observed = NotificationCenter::shared().observe(hiveSchemeChanged, [&](const Notification&) { ++announced; });

    test::click(*cards(pane)[0], {90, 40});  // glacier, already chosen
    settle();
    EXPECT_EQ(store.generation(), 0);
    EXPECT_EQ(announced, 0);

    const QWidget* before = pane.content();
    test::click(*cards(pane)[3], {90, 40});  // mono
    settle();
    EXPECT_EQ(store.scheme().id, "mono");
    EXPECT_EQ(store.generation(), 1);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(Defaults::standard().stringValue("Hive.scheme").value_or(""), "mono");
    EXPECT_NE(pane.content(), before);
    EXPECT_TRUE(cards(pane)[3]->chosen());
    EXPECT_FALSE(cards(pane)[0]->chosen());
    EXPECT_EQ(cards(pane)[3]->accessibleName(), "Mono color scheme, chosen");
}

TEST(HiveAppearancePane, TextSizeScalesEveryTextOfTheRebuiltPane) {
    test::application();
    Defaults::standard().setString("Hive.textSize", "default");
    HiveSchemeStore& store = HiveSchemeStore::shared();
    HiveAppearancePane pane(store);
    pane.resize(900, 1200);
    pane.show();
    EXPECT_EQ(pane.content()->findChild<HiveSegments*>("appearance.textSize")->selection(), "Default");
    struct Case { const char* segment; HiveTextSize size; double heading, note; int generation; };
    const Case cases[] = {
        {"Larger", HiveTextSize::larger, 23, 13.225, 1},
        {"Larger", HiveTextSize::larger, 23, 13.225, 1},  // already chosen: nothing changes
        {"Largest", HiveTextSize::largest, 26, 14.95, 2},
        {"Default", HiveTextSize::standard, 20, 11.5, 3},
    };
    const QString noteText = "Lane, deck and card colors you picked yourself stay as they are.";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        QAbstractButton* button = segment(pane, c.segment);
        ASSERT_NE(button, nullptr);
        button->click();
        settle();
        EXPECT_EQ(store.textSize(), c.size);
        EXPECT_EQ(store.generation(), c.generation);
        EXPECT_NEAR(labelWithText(*pane.content(), "Color scheme")->font().pointSizeF(), c.heading, 1e-9);
        EXPECT_NEAR(labelWithText(*pane.content(), "Text size")->font().pointSizeF(), c.heading, 1e-9);
        EXPECT_NEAR(labelWithText(*pane.content(), noteText)->font().pointSizeF(), c.note, 1e-9);
        EXPECT_EQ(pane.content()->findChild<HiveSegments*>("appearance.textSize")->selection(), c.segment);
    }
}

TEST(HiveAppearancePane, NarrowPanesWrapTheCardsAndTheNotes) {
    test::application();
    HiveAppearancePane pane(HiveSchemeStore::shared());
    // Three cards of 186 with 14 between take 586 points; the fourth no longer fits.
    pane.resize(700, 2400);
    pane.show();
    settle();
    const QList<SchemeCard*> shown = cards(pane);
    EXPECT_EQ(shown[2]->y(), shown[0]->y());
    EXPECT_EQ(shown[1]->x(), shown[0]->x() + 186 + 14);
    EXPECT_EQ(shown[3]->x(), shown[0]->x());
    EXPECT_EQ(shown[3]->y(), shown[0]->y() + shown[0]->height() + 14);
    QLabel* note = labelWithText(*pane.content(),
                                 "Larger text makes a dense room taller and wider; give its window more room if a row "
                                 "wraps. The Library's lists keep the Mac's size.");
    ASSERT_NE(note, nullptr);
    EXPECT_LE(note->geometry().right(), pane.width());
    EXPECT_GE(note->height(), 2 * note->fontMetrics().lineSpacing());  // wrapped, not cut
}

TEST(Preferences, OpensOnTheAppearanceTabWhenAsked) {
    test::application();
    Preferences appearance(nullptr, "appearance");
    EXPECT_EQ(appearance.currentTab(), "appearance");
    EXPECT_NE(appearance.findChild<HiveAppearancePane*>(), nullptr);
    Preferences unknown(nullptr, "phone");
    EXPECT_EQ(unknown.currentTab(), "general");
}

}  // namespace
}  // namespace tl
