// The counter's settings (read once from the defaults, written on every assignment) and its views:
// the label and colour of the readout, the click cycle, the right-click menu, and the ticking
// counter's polling and its binding to the shared settings.
#include "ui/widgets/TimeCounter.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QMenu>
#include <limits>
#include <memory>

#include "../hive/PointerEvents.h"
#include "platform/Defaults.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"
#include "ui/widgets/TimeCounterSettings.h"
#include "WidgetShots.h"

namespace tl {
namespace {

using F = TimeCounterFormat;
using R = SMPTERate;

TEST(TimeCounterSettings, ReadsTheDefaultsAndFallsBackOnUnknownStrings) {
    struct Case { const char* name; std::optional<std::string> format, rate; F expectedFormat; R expectedRate; };
    const Case cases[] = {
        {"missing keys", std::nullopt, std::nullopt, F::timecode, R::fps30},
        {"stored choices", "bars", "29.97 DF", F::bars, R::fps2997},
        {"29.97 without the letters is no rate", "frames", "29.97", F::frames, R::fps30},
        {"unknown format", "hours", "25", F::timecode, R::fps25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        Defaults defaults(folder / "defaults.json");
        if (c.format) defaults.setString("TimeCounter.format", *c.format);
        if (c.rate) defaults.setString("TimeCounter.rate", *c.rate);
        TimeCounterSettings settings(defaults);
        EXPECT_EQ(settings.format(), c.expectedFormat);
        EXPECT_EQ(settings.rate(), c.expectedRate);
        // Nothing is written at creation.
        EXPECT_EQ(defaults.contains("TimeCounter.format"), c.format.has_value());
    }
}

TEST(TimeCounterSettings, EveryAssignmentTellsObserversThenWritesTheKey) {
    test::TempFolder folder;
    Defaults defaults(folder / "defaults.json");
    TimeCounterSettings settings(defaults);
    std::vector<std::string> seen;
    QObject::connect(&settings, &TimeCounterSettings::formatChanged, [&](F f) {
        // Observers see the new value before the key holds it.
        seen.push_back(std::string(rawValue(f)) + " over " + defaults.stringValue("TimeCounter.format").value_or("nothing"));
    });
    settings.setFormat(F::smpte);
    EXPECT_EQ(defaults.stringValue("TimeCounter.format"), "smpte");
    // The same value again is told and written again.
    defaults.remove("TimeCounter.format");
    settings.setFormat(F::smpte);
    EXPECT_EQ(seen, (std::vector<std::string>{"smpte over nothing", "smpte over nothing"}));
    EXPECT_EQ(defaults.stringValue("TimeCounter.format"), "smpte");

    settings.setRate(R::fps2997);
    EXPECT_EQ(defaults.stringValue("TimeCounter.rate"), "29.97 DF");
    const TimeCounterSettings reread(defaults);
    EXPECT_EQ(reread.format(), F::smpte);
    EXPECT_EQ(reread.rate(), R::fps2997);
}

TEST(TimeCounter, LabelsEachFormat) {
    struct Case { F format; R rate; std::optional<double> bpm; const char* label; };
    const Case cases[] = {
        {F::timecode, R::fps30, {}, "MIN:SEC"},       {F::smpte, R::fps2997, {}, "SMPTE 29.97 DF"},
        {F::smpte, R::fps24, {}, "SMPTE 24"},         {F::bars, R::fps30, {}, "BARS"},
        {F::bars, R::fps30, 119.5, "BARS 120"},       {F::bars, R::fps30, 90.4, "BARS 90"},
        {F::frames, R::fps25, {}, "FRAMES"},          {F::seconds, R::fps30, 120, "SEC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(timeCounterLabel(c.format, c.rate, c.bpm), c.label);
    }
}

TEST(TimeCounter, StartsAtZeroInDimAmberAndBrightensWhileRunning) {
    test::application();
    TimeCounter counter;
    EXPECT_EQ(counter.readout(), "00:00.000");
    EXPECT_EQ(counter.label(), "MIN:SEC");
    EXPECT_EQ(counter.amber(), QColor::fromRgbF(0.62f, 0.46f, 0.20f));
    counter.setRunning(true);
    EXPECT_EQ(counter.amber(), QColor::fromRgbF(0.98f, 0.72f, 0.30f));
    EXPECT_EQ(counter.size(), QSize(130, 36));
}

TEST(TimeCounter, ClicksCycleTheFormatBackToTheStart) {
    test::application();
    TimeCounter counter;
    counter.setTime(83.5);
    std::vector<F> chosen;
    QObject::connect(&counter, &TimeCounter::formatChosen, [&](F f) { chosen.push_back(f); });
    for (int i = 0; i < 5; ++i) test::click(counter, {60, 17});
    EXPECT_EQ(chosen, (std::vector<F>{F::smpte, F::bars, F::frames, F::seconds, F::timecode}));
    EXPECT_EQ(counter.format(), F::timecode);
    EXPECT_EQ(counter.readout(), "01:23.500");
    // A press that is let go off the counter is no click.
    test::press(counter, {60, 17});
    test::release(counter, {300, 17});
    EXPECT_EQ(counter.format(), F::timecode);
}

TEST(TimeCounter, MenuChecksOnlyTheCurrentRateAndChoosing2997ChangesTheSeparator) {
    test::application();
    TimeCounter counter;
    counter.setFormat(F::smpte);
    counter.setRate(R::fps25);
    counter.setTime(60.1);
    std::unique_ptr<QMenu> menu(counter.makeMenu(nullptr));
    EXPECT_EQ(test::menuTitles(menu.get()),
              (QStringList{"MIN:SEC", "SMPTE", "BARS", "FRAMES", "SEC", "-", "24 fps",
                           QString("25 fps  ") + QChar(0x2713), "29.97 DF fps", "30 fps"}));
    std::vector<R> chosen;
    QObject::connect(&counter, &TimeCounter::rateChosen, [&](R r) { chosen.push_back(r); });
    menu->actions().at(8)->trigger();
    EXPECT_EQ(chosen, std::vector<R>{R::fps2997});
    EXPECT_EQ(counter.readout(), "00:01:00;03");
    EXPECT_EQ(counter.label(), "SMPTE 29.97 DF");

    std::unique_ptr<QMenu> again(counter.makeMenu(nullptr));
    EXPECT_EQ(again->actions().at(8)->text(), QString("29.97 DF fps  ") + QChar(0x2713));
    again->actions().at(2)->trigger();
    EXPECT_EQ(counter.format(), F::bars);
}

TEST(TickingTimeCounter, RedrawsOnlyWhenTheReadingChanges) {
    test::application();
    TickingTimeCounter::Reading reading{0, false};
    TickingTimeCounter ticking(std::nullopt, [&] { return reading; });
    TimeCounter& counter = ticking.counter();
    EXPECT_FALSE(counter.reflection().isNull());  // the gloss from the resources
    EXPECT_EQ(counter.readout(), "00:00.000");
    EXPECT_FALSE(counter.running());

    EXPECT_FALSE(ticking.tick());  // the same time and flag: nothing to redraw
    reading.running = true;
    EXPECT_TRUE(ticking.tick());  // the flag alone switches the amber
    EXPECT_TRUE(counter.running());
    reading.time = 2.5;
    EXPECT_TRUE(ticking.tick());
    EXPECT_EQ(counter.readout(), "00:02.500");
    EXPECT_FALSE(ticking.tick());
    reading.time = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(ticking.tick());
    EXPECT_TRUE(ticking.tick());  // not a number never equals itself
    EXPECT_EQ(counter.readout(), "00:00.000");
}

TEST(TickingTimeCounter, ReadsWhenShownAndPollsThirtyTimesASecond) {
    test::application();
    int reads = 0;
    TickingTimeCounter ticking(120, [&] {
        ++reads;
        return TickingTimeCounter::Reading{4.0, true};
    });
    ticking.show();
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(ticking.counter().time(), 4.0);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 340) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // About ten polls in a third of a second; a loaded machine may deliver a few fewer.
    EXPECT_GE(reads, 6);
    EXPECT_LE(reads, 13);
    ticking.hide();
    const int stopped = reads;
    QElapsedTimer later;
    later.start();
    while (later.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(reads, stopped);
}

TEST(TickingTimeCounter, AChoiceInOneCounterShowsInAllAndIsStored) {
    test::application();
    TickingTimeCounter first(std::nullopt, [] { return TickingTimeCounter::Reading{}; });
    TickingTimeCounter second(119.5, [] { return TickingTimeCounter::Reading{}; });
    test::click(first.counter(), {60, 17});
    test::click(first.counter(), {60, 17});
    EXPECT_EQ(second.counter().format(), F::bars);
    EXPECT_EQ(second.counter().label(), "BARS 120");
    EXPECT_EQ(first.counter().label(), "BARS");
    EXPECT_EQ(Defaults::standard().stringValue("TimeCounter.format"), "bars");

    std::unique_ptr<QMenu> menu(second.counter().makeMenu(nullptr));
    menu->actions().at(6)->trigger();  // "24 fps"
    EXPECT_EQ(first.counter().rate(), R::fps24);
    EXPECT_EQ(TimeCounterSettings::shared().rate(), R::fps24);
    EXPECT_EQ(Defaults::standard().stringValue("TimeCounter.rate"), "24");
}

TEST(TimeCounter, DrawsTheReadoutInAmberOnTheDarkPanel) {
    test::application();
    struct Case { const char* name; bool running; int lowestRed, highestRed; };
    const Case cases[] = {
        {"time-counter-running", true, 225, 255},
        {"time-counter-stopped", false, 140, 175},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TickingTimeCounter ticking(120, [&] { return TickingTimeCounter::Reading{83.5, c.running}; });
        ticking.show();
        const QImage image = test::shot(ticking, c.name);
        // The panel's corner is near black; the readout's brightest pixel is the amber of the state.
        EXPECT_LT(image.pixelColor(8, 30).red(), 40);
        const QColor lit = test::reddest(image, QRect(10, 4, 110, 18));
        EXPECT_GE(lit.red(), c.lowestRed);
        EXPECT_LE(lit.red(), c.highestRed);
        EXPECT_GT(lit.red(), lit.green());
        EXPECT_GT(lit.green(), lit.blue());
    }
}

}  // namespace
}  // namespace tl
