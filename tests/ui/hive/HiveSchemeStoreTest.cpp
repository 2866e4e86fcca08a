// The Hive choice: the four schemes, text sizes read from the defaults, the store's applied changes
// (stored, made current, announced once) and the colour mix. Every test runs in a process of its
// own, so the store and the process-wide copies are created from the defaults each test sets.
#include "ui/hive/HiveSchemeStore.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "support/TestApplication.h"
#include "ui/hive/HiveSchemed.h"

namespace tl {
namespace {

struct Announcements {
    int count = 0;
    Observation observation = NotificationCenter::shared().observe(hiveSchemeChanged, [this](const Notification& n) {
        EXPECT_EQ(n.sender, nullptr);
        EXPECT_TRUE(n.userInfo.empty());
        ++count;
    });
};

std::string stored(const char* key) { return Defaults::standard().stringValue(key).value_or("<none>"); }

TEST(HiveScheme, HoldsTheFourSchemesInOrderAndFallsBackToGlacier) {
    std::vector<std::string> ids;
    for (const HiveScheme& scheme : HiveScheme::all()) ids.push_back(scheme.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"glacier", "aurora", "ember", "mono"}));
    EXPECT_EQ(HiveScheme::named("ember").name, "Rirez");
    EXPECT_EQ(HiveScheme::named("aurora").motion, QColor(183, 148, 255));
    EXPECT_EQ(HiveScheme::named("Ember").id, "glacier");  // ids match exactly
    // In mono, text on a sound fill is the ground colour.
    const HiveScheme mono = HiveScheme::named("mono");
    EXPECT_EQ(mono.onSound, QColor(10, 11, 13));
    EXPECT_EQ(mono.onSound, mono.ground);
    EXPECT_EQ(mono.onMotion, mono.ground);
}

TEST(HiveScheme, TextSizesAreExactRawValues) {
    struct Case { const char* raw; std::optional<HiveTextSize> size; };
    const Case cases[] = {{"default", HiveTextSize::standard}, {"larger", HiveTextSize::larger},
                          {"largest", HiveTextSize::largest}, {"Larger", std::nullopt}, {"", std::nullopt},
                          {"standard", std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(hiveTextSizeFromRaw(c.raw), c.size);
        if (c.size) {
            EXPECT_STREQ(rawValue(*c.size), c.raw);
        }
    }
    EXPECT_DOUBLE_EQ(textScale(HiveTextSize::standard), 1.0);
    EXPECT_DOUBLE_EQ(textScale(HiveTextSize::larger), 1.15);
    EXPECT_DOUBLE_EQ(textScale(HiveTextSize::largest), 1.3);
}

TEST(HiveScheme, MixColorsMovesFromBaseTowardTargetWithinBounds) {
    struct Case { const char* name; QColor target, base; double t; QColor expected; };
    const QColor white(255, 255, 255), black(0, 0, 0);
    const Case cases[] = {
        {"40 % toward white", white, black, 0.4, QColor(102, 102, 102)},
        {"beyond 1 is the target", white, black, 1.7, white},
        {"below 0 is the base", white, black, -1, black},
        {"an invalid colour counts as black", QColor(), white, 0.25, QColor(191, 191, 191)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QColor mixed = mixColors(c.target, c.base, c.t);
        EXPECT_NEAR(mixed.redF() * 255, c.expected.red(), 0.5);
        EXPECT_NEAR(mixed.greenF() * 255, c.expected.green(), 0.5);
        EXPECT_NEAR(mixed.blueF() * 255, c.expected.blue(), 0.5);
        EXPECT_EQ(mixed.alphaF(), 1.0f);
    }
}

TEST(HiveSchemeStore, UnknownStoredValuesGiveGlacierAndStandardUntilAChoiceIsMade) {
    Defaults::standard().setString("Hive.scheme", "polar");
    Defaults::standard().setString("Hive.textSize", "LARGEST");
    Announcements announced;
    HiveSchemeStore& store = HiveSchemeStore::shared();
    EXPECT_EQ(store.scheme().id, "glacier");
    EXPECT_EQ(HiveScheme::current().id, "glacier");
    EXPECT_EQ(store.textSize(), HiveTextSize::standard);
    EXPECT_DOUBLE_EQ(hiveTextScale(), 1.0);
    // Creating the store writes and announces nothing.
    EXPECT_EQ(stored("Hive.scheme"), "polar");
    EXPECT_EQ(announced.count, 0);

    store.setScheme(HiveScheme::named("aurora"));
    EXPECT_EQ(stored("Hive.scheme"), "aurora");
    EXPECT_EQ(HiveScheme::current().id, "aurora");
    EXPECT_EQ(announced.count, 1);
    EXPECT_EQ(store.generation(), 1);
}

TEST(HiveSchemeStore, AppliesEachChangeOnceAndIgnoresWhatIsAlreadyChosen) {
    Defaults::standard().setString("Hive.scheme", "mono");
    Defaults::standard().setString("Hive.textSize", "larger");
    EXPECT_DOUBLE_EQ(hiveTextScale(), 1.15);
    HiveSchemeStore& store = HiveSchemeStore::shared();
    EXPECT_EQ(store.scheme(), HiveScheme::named("mono"));
    EXPECT_EQ(store.textSize(), HiveTextSize::larger);

    Announcements announced;
    int writes = 0;
    Observation schemeWrites = Defaults::standard().observe("Hive.scheme", [&] { ++writes; });
    Observation sizeWrites = Defaults::standard().observe("Hive.textSize", [&] { ++writes; });
    int published = 0;
    QObject::connect(&store, &HiveSchemeStore::generationChanged, [&](int) { ++published; });

    store.setScheme(HiveScheme::named("mono"));
    store.setTextSize(HiveTextSize::larger);
    EXPECT_EQ(announced.count, 0);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(store.generation(), 0);

    store.setScheme(HiveScheme::named("ember"));
    store.setTextSize(HiveTextSize::largest);
    EXPECT_EQ(announced.count, 2);
    EXPECT_EQ(published, 2);
    EXPECT_EQ(store.generation(), 2);
    EXPECT_DOUBLE_EQ(hiveTextScale(), 1.3);
    EXPECT_EQ(HiveScheme::current().id, "ember");
    EXPECT_EQ(stored("Hive.scheme"), "ember");
    EXPECT_EQ(stored("Hive.textSize"), "largest");

    // A scheme that differs in one colour only is another choice.
    HiveScheme tinted = HiveScheme::named("ember");
    tinted.panel = QColor(20, 13, 11);
    store.setScheme(tinted);
    EXPECT_EQ(announced.count, 3);
    EXPECT_EQ(HiveScheme::current().panel, QColor(20, 13, 11));
}

TEST(HiveSchemed, BuildsItsContentAnewOnEveryAppliedChange) {
    test::application();
    HiveSchemeStore& store = HiveSchemeStore::shared();
    int built = 0;
    HiveSchemed schemed(store, [&] {
        ++built;
        return new QLabel(QString::fromStdString(HiveScheme::current().id));
    });
    QPointer<QWidget> first = schemed.content();
    ASSERT_TRUE(first);
    EXPECT_EQ(static_cast<QLabel*>(first.data())->text(), "glacier");

    store.setScheme(HiveScheme::named("aurora"));
    EXPECT_TRUE(first.isNull());  // nothing of the old content survives
    ASSERT_TRUE(schemed.content());
    EXPECT_EQ(static_cast<QLabel*>(schemed.content())->text(), "aurora");
    store.setScheme(HiveScheme::named("aurora"));
    store.setTextSize(HiveTextSize::larger);
    EXPECT_EQ(built, 3);
}

}  // namespace
}  // namespace tl
