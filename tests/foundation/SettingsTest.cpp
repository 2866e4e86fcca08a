#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <thread>

#include "BuildInfo.h"
#include "foundation/Settings.h"
#include "foundation/VersionText.h"
#include "platform/ChildProcess.h"
#include "platform/Defaults.h"
#include "platform/Notifications.h"
#include "platform/Queue.h"
#include "support/PrivateSessionBus.h"
#include "support/TestSupport.h"

using tl::Appearence;
using tl::Settings;

namespace {

tl::Defaults& store() { return tl::Defaults::standard(); }

}  // namespace

TEST(Settings, AFreshStoreGivesTheBuiltInDefaults) {
    EXPECT_EQ(Settings::fileClassificationDurationUpperBound(), 300);
    EXPECT_EQ(Settings::mainPlayerMaxVolumeSlider(), 1000000);
    EXPECT_EQ(Settings::mainPlayerVolume(), 1000000);
    EXPECT_TRUE(Settings::mainPlayerLoopOn());
    EXPECT_TRUE(Settings::showKeyboard());
    EXPECT_TRUE(Settings::guessFrequencyOnIgestion());
    EXPECT_EQ(Settings::spectrogramAppearence(), 3);
    EXPECT_EQ(Settings::appearance(), Appearence::dark);
    EXPECT_EQ(Settings::waveformDisplayStyle(), 0);
    for (bool value : {Settings::showFileManagerBar(), Settings::showFavoriteFolders(), Settings::showModelDetailsAtLaunch(),
                       Settings::showSecondGuesses(), Settings::enableClassficationOverrides(), Settings::nuxDidShowManual(),
                       Settings::nuxDidShowDemoSounds(), Settings::automaticallyAddFinderTags()})
        EXPECT_FALSE(value);
    EXPECT_FALSE(Settings::mostRecentCollectionURL());
    EXPECT_FALSE(Settings::waveformCacheFolder());
}

TEST(Settings, EverySetterWritesItsOwnKeyAndTheGetterReadsItBack) {
    struct Case {
        const char* key;
        std::function<void()> set;
        std::function<bool()> readBack;
        nlohmann::json stored;
    };
    const Case cases[] = {
        {"fileClassificationDurationUpperBound", [] { Settings::setFileClassificationDurationUpperBound(60); },
         [] { return Settings::fileClassificationDurationUpperBound() == 60; }, 60.0},
        {"mainPlayerVolume", [] { Settings::setMainPlayerVolume(250000); },
         [] { return Settings::mainPlayerVolume() == 250000; }, 250000.0},
        {"mainPlayerLoopOn", [] { Settings::setMainPlayerLoopOn(false); }, [] { return !Settings::mainPlayerLoopOn(); }, false},
        {"showFileManagerBar", [] { Settings::setShowFileManagerBar(true); }, [] { return Settings::showFileManagerBar(); }, true},
        {"showFavoriteFolders", [] { Settings::setShowFavoriteFolders(true); }, [] { return Settings::showFavoriteFolders(); }, true},
        {"showKeyboard", [] { Settings::setShowKeyboard(false); }, [] { return !Settings::showKeyboard(); }, false},
        {"showModelDetailsAtLaunch", [] { Settings::setShowModelDetailsAtLaunch(true); },
         [] { return Settings::showModelDetailsAtLaunch(); }, true},
        {"showSecondGuesses", [] { Settings::setShowSecondGuesses(true); }, [] { return Settings::showSecondGuesses(); }, true},
        {"enableClassficationOverrides", [] { Settings::setEnableClassficationOverrides(true); },
         [] { return Settings::enableClassficationOverrides(); }, true},
        {"nuxDidShowDemoSounds", [] { Settings::setNuxDidShowDemoSounds(true); }, [] { return Settings::nuxDidShowDemoSounds(); }, true},
        {"automaticallyAddFinderTags", [] { Settings::setAutomaticallyAddFinderTags(true); },
         [] { return Settings::automaticallyAddFinderTags(); }, true},
        {"waveformDisplayStyle", [] { Settings::setWaveformDisplayStyle(2); }, [] { return Settings::waveformDisplayStyle() == 2; }, 2},
        {"guessFrequencyOnIgestion", [] { Settings::setGuessFrequencyOnIgestion(false); },
         [] { return !Settings::guessFrequencyOnIgestion(); }, false},
        {"mostRecentCollectionURL", [] { Settings::setMostRecentCollectionURL("/home/me/Kits.Tonalith"); },
         [] { return Settings::mostRecentCollectionURL() == std::filesystem::path("/home/me/Kits.Tonalith"); },
         "/home/me/Kits.Tonalith"},
        {"waveformCacheFolder", [] { Settings::setWaveformCacheFolder("/home/me/.cache/wave"); },
         [] { return Settings::waveformCacheFolder() == "/home/me/.cache/wave"; }, "/home/me/.cache/wave"},
        {"appearence", [] { Settings::setAppearence(Appearence::light); },
         [] { return Settings::appearance() == Appearence::light; }, 2},
        {"spectrogramAppearence", [] { Settings::setSpectrogramAppearence(5); }, [] { return Settings::spectrogramAppearence() == 5; }, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        c.set();
        EXPECT_TRUE(c.readBack());
        ASSERT_TRUE(store().value(c.key));
        EXPECT_EQ(*store().value(c.key), c.stored);
    }
}

TEST(Settings, AbsentOrNonNumericValuesGiveTheDefault) {
    store().setString("mainPlayerLoopOn", "no");
    store().setString("fileClassificationDurationUpperBound", "60");
    store().setString("waveformDisplayStyle", "2");
    store().setInteger("showKeyboard", 0);            // a number counts, whatever its type
    store().setDouble("showSecondGuesses", 0.5);
    EXPECT_TRUE(Settings::mainPlayerLoopOn());
    EXPECT_EQ(Settings::fileClassificationDurationUpperBound(), 300);
    EXPECT_EQ(Settings::waveformDisplayStyle(), 0);
    EXPECT_FALSE(Settings::showKeyboard());
    EXPECT_TRUE(Settings::showSecondGuesses());

    struct Case {
        nlohmann::json stored;
        Appearence read;
    };
    const Case cases[] = {{0, Appearence::system}, {1, Appearence::dark},  {2, Appearence::light}, {7, Appearence::dark},
                          {-1, Appearence::dark},  {2.0, Appearence::light}, {"light", Appearence::dark}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        store().set("appearence", c.stored);
        EXPECT_EQ(Settings::appearance(), c.read);
    }
}

TEST(Settings, SettingNothingRemovesTheKey) {
    Settings::setMostRecentCollectionURL("/home/me/Kits.Tonalith");
    Settings::setWaveformCacheFolder("/home/me/wave");
    Settings::setMostRecentCollectionURL(std::nullopt);
    Settings::setWaveformCacheFolder(std::nullopt);
    EXPECT_FALSE(store().contains("mostRecentCollectionURL"));
    EXPECT_FALSE(store().contains("waveformCacheFolder"));
    EXPECT_FALSE(Settings::mostRecentCollectionURL());
}

TEST(Settings, TheManualIsRememberedPerBuild) {
    EXPECT_EQ(Settings::nuxDidShowManualKey(), std::string("nuxDidShowManual=") + TONALITH_BUILD_NUMBER);

    tl::BundleInfo older;
    older.entries["CFBundleVersion"] = "20250101";
    tl::setBundleInfoForTesting(older);
    Settings::setNuxDidShowManual(true);
    EXPECT_TRUE(Settings::nuxDidShowManual());
    EXPECT_EQ(store().value("nuxDidShowManual=20250101"), nlohmann::json(true));

    tl::BundleInfo newer;
    newer.entries["CFBundleVersion"] = "20250202";
    tl::setBundleInfoForTesting(newer);
    EXPECT_FALSE(Settings::nuxDidShowManual());

    tl::setBundleInfoForTesting(tl::BundleInfo{});
    EXPECT_EQ(Settings::nuxDidShowManualKey(), "nuxDidShowManual=20200101");
}

TEST(Settings, DarkModeFollowsTheViewOnlyWhenTheChoiceIsSystem) {
    struct Case {
        Appearence stored;
        std::optional<bool> viewLooksDark;
        bool dark;
    };
    const Case cases[] = {
        {Appearence::light, true, false},          {Appearence::dark, false, true},
        {Appearence::system, true, true},          {Appearence::system, false, false},
        {Appearence::system, std::nullopt, false},
    };
    for (const auto& c : cases) {
        store().setInteger("appearence", static_cast<int64_t>(c.stored));
        EXPECT_EQ(Settings::isDarkMode(c.viewLooksDark), c.dark);
    }
}

TEST(Settings, SpectrogramThemeChangeFromAWorkerIsAnnouncedOnTheMainThread) {
    int posts = 0;
    bool onMainThread = false;
    auto observation = tl::NotificationCenter::shared().observe(Settings::spectrogramAppearenceThemeChanged,
                                                                [&](const tl::Notification& n) {
                                                                    ++posts;
                                                                    onMainThread = tl::isMainThread();
                                                                    EXPECT_EQ(n.sender, nullptr);
                                                                    EXPECT_TRUE(n.userInfo.empty());
                                                                });
    std::thread([] { Settings::setSpectrogramAppearence(1); }).join();
    EXPECT_TRUE(tl::runMainQueueUntil([&] { return posts > 0; }, std::chrono::seconds(5)));
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(Settings::spectrogramAppearence(), 1);
}

TEST(Settings, AppearanceChangeWithoutASessionBusIsStoredAndAnnouncedInProcess) {
    int inProcess = 0;
    auto observation = tl::NotificationCenter::shared().observe(Settings::interfaceThemeChanged,
                                                                [&](const tl::Notification&) { ++inProcess; });
    tl::test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tonalith-test-bus");
    Settings::setAppearence(Appearence::system);
    EXPECT_EQ(inProcess, 1);
    EXPECT_EQ(Settings::appearance(), Appearence::system);
}

TEST(Settings, AppearanceChangeIsSentOnTheSessionBus) {
    int inProcess = 0;
    auto observation = tl::NotificationCenter::shared().observe(Settings::interfaceThemeChanged,
                                                                [&](const tl::Notification&) { ++inProcess; });
    tl::test::PrivateSessionBus bus;
    if (!bus.available()) GTEST_SKIP() << "no dbus-daemon to run a private session bus";
    const std::string address = bus.address();

    int argc = 1;
    char name[] = "SettingsTest";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    {
        QDBusConnection listener = QDBusConnection::connectToBus(QString::fromStdString(address), "listener");
        ASSERT_TRUE(listener.isConnected());
        // The signal starts a zero-length timer, whose timeout marks the arrival.
        QTimer arrival;
        arrival.setSingleShot(true);
        arrival.setInterval(0);
        bool heard = false;
        QObject::connect(&arrival, &QTimer::timeout, [&] { heard = true; });
        ASSERT_TRUE(listener.connect(QString(), Settings::themeSignalPath, Settings::themeSignalInterface,
                                     Settings::interfaceThemeChanged, &arrival, SLOT(start())));

        Settings::setAppearence(Appearence::dark);
        QElapsedTimer waited;
        waited.start();
        while (!heard && waited.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        EXPECT_TRUE(heard);
        EXPECT_EQ(inProcess, 1);
    }
    QDBusConnection::disconnectFromBus("listener");
}
