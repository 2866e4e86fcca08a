#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <thread>

#include "Lv2TestSupport.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "platform/Error.h"

namespace tl::test {
namespace {

namespace AUV = AudioUnitValidation;
namespace fs = std::filesystem;

fs::path verdictFile(const std::string& kind) {
    return AUV::validationFolder() / AUV::fileNameForKind(kind, ".json");
}

AUV::ValidatorSettings validatorAt(const std::string& program) {
    AUV::ValidatorSettings settings = AUV::validatorSettings();
    settings.program = program;
    return settings;
}

TEST(Lv2Validation, VerdictJsonRoundTripsAndOmitsAnAbsentOverride) {
    AUV::Verdict verdict = currentVerdict(kDelayKind, false, true, {"line one", "ERROR: ünïcode \"quoted\""});
    verdict.bundleModified = 1734430000.123456789;
    verdict.seconds = 12.7;
    for (const std::optional<bool> allowed : {std::optional<bool>(), std::optional<bool>(true), std::optional<bool>(false)}) {
        verdict.allowed = allowed;
        const nlohmann::json json = verdict;
        EXPECT_EQ(json.contains("allowed"), allowed.has_value());
        EXPECT_EQ(nlohmann::json::parse(json.dump()).get<AUV::Verdict>(), verdict);
    }

    const nlohmann::json good = verdict;
    struct Case {
        const char* name;
        nlohmann::json json;
    };
    auto without = [&](const char* key) { nlohmann::json j = good; j.erase(key); return j; };
    auto with = [&](const char* key, nlohmann::json value) { nlohmann::json j = good; j[key] = value; return j; };
    const Case bad[] = {
        {"not an object", nlohmann::json::array()},
        {"no kind", without("kind")},
        {"no tail", without("tail")},
        {"no appVersion", without("appVersion")},
        {"version as text", with("version", "3")},
        {"version as fraction", with("version", 1.5)},
        {"passed as number", with("passed", 1)},
        {"tail line not text", with("tail", nlohmann::json::array({1}))},
        {"allowed as text", with("allowed", "yes")},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(c.json.get<AUV::Verdict>(), Error);
    }
}

TEST(Lv2Validation, PassRuleReadsExitStatusTimeOutAndTheLastTwelveLines) {
    std::string thirteen;
    for (int i = 0; i < 13; ++i) thirteen += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        int exit;
        bool timedOut;
        std::string output;
        bool passed;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"success", 0, false, "checking\n\n  AU VALIDATION SUCCEEDED \t\n", true, {"checking", "AU VALIDATION SUCCEEDED"}},
        {"exit 0 without the line", 0, false, "all fine\n", false, {"all fine"}},
        {"line but exit 1", 1, false, "AU VALIDATION SUCCEEDED\n", false, {"AU VALIDATION SUCCEEDED"}},
        {"killed", -1, false, "AU VALIDATION SUCCEEDED", false, {"AU VALIDATION SUCCEEDED"}},
        {"line but timed out", 0, true, "AU VALIDATION SUCCEEDED\n", false, {"AU VALIDATION SUCCEEDED"}},
        {"case matters", 0, false, "au validation succeeded\n", false, {"au validation succeeded"}},
        {"not UTF-8", 0, false, "AU VALIDATION SUCCEEDED\n\xff\xfe\n", false, {}},
        {"empty", 0, false, "", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto outcome = AUV::judgeToolOutput(c.exit, c.timedOut, c.output);
        EXPECT_EQ(outcome.passed, c.passed);
        EXPECT_EQ(outcome.tail, c.tail);
    }

    // Only the last 12 non-empty lines are kept and searched.
    const auto pushedOut = AUV::judgeToolOutput(0, false, "AU VALIDATION SUCCEEDED\n" + thirteen);
    EXPECT_FALSE(pushedOut.passed);
    ASSERT_EQ(pushedOut.tail.size(), 12u);
    EXPECT_EQ(pushedOut.tail.front(), "line 1");
    EXPECT_EQ(pushedOut.tail.back(), "line 12");
}

TEST(Lv2Validation, RefusalTextComesFromOverrideOrFailureWithTheBestReasonLine) {
    const std::string name = "MDA Delay";
    const std::string kept = " — it is kept out until it is updated; au_validation {name, allow:true} lets it in anyway";
    struct Case {
        const char* name;
        bool passed;
        bool timedOut;
        std::optional<bool> allowed;
        double seconds;
        std::vector<std::string> tail;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"passed", true, false, std::nullopt, 1, {"AU VALIDATION SUCCEEDED"}, std::nullopt},
        {"allowed although failed", false, false, true, 1, {"ERROR: x"}, std::nullopt},
        {"kept out although passed", true, false, false, 1, {},
         name + " is kept out by you (au_validation allow:true lets it back in)"},
        {"latest ERROR or FAIL line, whole seconds", false, false, std::nullopt, 12.7,
         {"ERROR: first", "FAIL: second", "last words"}, name + " failed Apple's AudioUnit validation (auval, 12 s): FAIL: second" + kept},
        {"no marked line: the last", false, false, std::nullopt, 0.4, {"one", "two"},
         name + " failed Apple's AudioUnit validation (auval, 0 s): two" + kept},
        {"empty tail", false, false, std::nullopt, 3, {}, name + " failed Apple's AudioUnit validation (auval, 3 s): " + kept},
        {"a time-out is no pass", false, true, std::nullopt, 180.2, {"auval did not finish within 180 seconds"},
         name + " failed Apple's AudioUnit validation (auval, 180 s): auval did not finish within 180 seconds" + kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AUV::Verdict verdict = currentVerdict(kDelayKind, c.passed, c.timedOut, c.tail);
        verdict.name = name;
        verdict.allowed = c.allowed;
        verdict.seconds = c.seconds;
        AUV::store(verdict);
        EXPECT_EQ(AUV::refusalText(kDelayKind), c.text);
    }
    EXPECT_EQ(AUV::refusalText("lv2:urn:never-seen"), std::nullopt);
}

TEST(Lv2Validation, RealPluginPassesAndItsVerdictReadsBackFromDisk) {
    const auto answer = AUV::ensureValidated(kDelayKind);
    ASSERT_TRUE(answer.verdict);
    EXPECT_TRUE(answer.ok);
    const AUV::Verdict& verdict = *answer.verdict;
    EXPECT_TRUE(verdict.passed);
    EXPECT_FALSE(verdict.timedOut);
    EXPECT_EQ(verdict.kind, kDelayKind);
    EXPECT_EQ(verdict.name, "MDA Delay");
    EXPECT_EQ(verdict.manufacturer, "David Robillard");
    EXPECT_EQ(verdict.version, 2 * 65536);
    EXPECT_GT(verdict.bundleModified, 0);
    EXPECT_EQ(verdict.checked.size(), 20u);
    EXPECT_EQ(verdict.seconds, std::round(verdict.seconds * 10) / 10);
    ASSERT_FALSE(verdict.tail.empty());
    EXPECT_EQ(verdict.tail.back(), "AU VALIDATION SUCCEEDED");
    EXPECT_EQ(AUV::refusalText(kDelayKind), std::nullopt);

    const fs::path file = AUV::validationFolder() / "lv2-http---drobilla.net-plugins-mda-Delay.json";
    EXPECT_EQ(nlohmann::json::parse(readText(file)).get<AUV::Verdict>(), verdict);
    const auto all = AUV::allVerdicts();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], verdict);

    // A current verdict is used as it stands: no second run, even when the validator is gone.
    AUV::setValidatorForTesting(validatorAt("/nonexistent/validator"));
    const auto again = AUV::ensureValidated(kDelayKind);
    EXPECT_TRUE(again.ok);
    EXPECT_EQ(again.verdict, verdict);
}

TEST(Lv2Validation, UnknownOrUnloadablePluginFailsAndIsRefused) {
    TempFolder lv2;
    writeFakeBundle(lv2.path(), "broken.lv2", "urn:tonalith-test:broken", "Broken Thing");
    ScopedEnv path("LV2_PATH", (lv2.path().string() + ":/usr/lib/lv2").c_str());

    Lv2PluginInfo bogus;
    bogus.uri = "urn:tonalith-test:not-installed";
    bogus.name = "Nothing";
    const auto unknown = AUV::runValidation(bogus);
    EXPECT_FALSE(unknown.passed);
    EXPECT_FALSE(unknown.timedOut);
    ASSERT_FALSE(unknown.tail.empty());
    EXPECT_EQ(unknown.tail.back(), "ERROR: no LV2 plug-in with this URI is installed");

    const std::string brokenKind = "lv2:urn:tonalith-test:broken";
    const auto answer = AUV::ensureValidated(brokenKind);
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.verdict);
    EXPECT_FALSE(answer.verdict->passed);
    EXPECT_EQ(answer.verdict->version, 65536 + 3);
    const auto refusal = AUV::refusalText(brokenKind);
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->rfind("Broken Thing failed Apple's AudioUnit validation (auval, 0 s): ERROR: the plug-in could "
                             "not be instantiated at 48000 Hz — ",
                             0),
              0u)
        << *refusal;
    EXPECT_TRUE(fs::exists(verdictFile(brokenKind)));
}

TEST(Lv2Validation, ValidatorThatCannotStartFailsTheVerdict) {
    AUV::setValidatorForTesting(validatorAt("/nonexistent/validator"));
    const auto verdict = AUV::runValidation(*audioUnitComponent(kDelayKind));
    EXPECT_FALSE(verdict.passed);
    EXPECT_FALSE(verdict.timedOut);
    EXPECT_EQ(verdict.tail, std::vector<std::string>{"auval could not be started"});
}

TEST(Lv2Validation, TimedOutValidationIsNotAPassAndTheHungValidatorIsKilled) {
    AUV::ValidatorSettings settings = AUV::validatorSettings();
    settings.timeout = std::chrono::seconds(1);
    settings.extraEnvironment = {"TONALITH_TEST_VALIDATOR_HANG=1"};
    AUV::setValidatorForTesting(settings);

    const auto started = std::chrono::steady_clock::now();
    const auto answer = AUV::ensureValidated(kDelayKind);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_FALSE(answer.ok);
    ASSERT_TRUE(answer.verdict);
    EXPECT_TRUE(answer.verdict->timedOut);
    EXPECT_FALSE(answer.verdict->passed);
    EXPECT_EQ(answer.verdict->tail,
              (std::vector<std::string>{"VALIDATING LV2 PLUG-IN " + kDelayUri, "auval did not finish within 1 seconds"}));
    EXPECT_GE(answer.verdict->seconds, 1.0);
    EXPECT_TRUE(AUV::refusalText(kDelayKind));
    // Stored and current: the next ask does not run it again and still refuses.
    const auto again = AUV::ensureValidated(kDelayKind);
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.verdict, answer.verdict);
}

TEST(Lv2Validation, ConcurrentAsksForOnePluginShareASingleRun) {
    AUV::ValidatorSettings settings = AUV::validatorSettings();
    settings.timeout = std::chrono::milliseconds(1500);
    settings.extraEnvironment = {"TONALITH_TEST_VALIDATOR_HANG=1"};
    AUV::setValidatorForTesting(settings);

    const auto started = std::chrono::steady_clock::now();
    AUV::Answer answers[3];
    std::vector<std::thread> threads;
    for (auto& answer : answers) threads.emplace_back([&answer] { answer = AUV::ensureValidated(kDelayKind); });
    for (auto& thread : threads) thread.join();
    // Three runs one after another would take three time-outs.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2900));
    for (const auto& answer : answers) {
        EXPECT_FALSE(answer.ok);
        ASSERT_TRUE(answer.verdict);
        EXPECT_EQ(answer.verdict, answers[0].verdict);
    }
}

TEST(Lv2Validation, VerdictForAnotherVersionOrBundleIsMadeAgain) {
    const auto component = audioUnitComponent(kDelayKind);
    ASSERT_TRUE(component);
    // Every new run fails to start, so a run shows as the tail "auval could not be started".
    AUV::setValidatorForTesting(validatorAt("/nonexistent/validator"));
    struct Case {
        const char* name;
        int64_t version;
        double bundleModified;
        std::string checked;
        std::optional<bool> allowed;
        bool runsAgain;
        bool ok;
    };
    const double modified = AUV::bundleModified(*component);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"current", component->version, modified, "2026-12-17T10:00:00Z", std::nullopt, false, true},
        {"other version", component->version + 1, modified, "2026-12-17T10:00:00Z", std::nullopt, true, false},
        {"other bundle time", component->version, modified + 1, "2026-12-17T10:00:00Z", std::nullopt, true, false},
        {"unknown bundle time: version only", component->version, 0, "2026-12-17T10:00:00Z", std::nullopt, false, true},
        {"bundle time not a number", component->version, nan, "2026-12-17T10:00:00Z", std::nullopt, true, false},
        {"never validated", component->version, modified, "", std::nullopt, true, false},
        {"override decides alone", component->version + 1, modified, "", false, false, false},
        {"override admits", component->version + 1, modified, "", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AUV::Verdict stored = currentVerdict(kDelayKind, true, false, {"AU VALIDATION SUCCEEDED"});
        stored.version = c.version;
        stored.bundleModified = c.bundleModified;
        stored.checked = c.checked;
        stored.allowed = c.allowed;
        AUV::store(stored);
        const auto answer = AUV::ensureValidated(kDelayKind);
        EXPECT_EQ(answer.ok, c.ok);
        ASSERT_TRUE(answer.verdict);
        EXPECT_EQ(answer.verdict->tail == std::vector<std::string>{"auval could not be started"}, c.runsAgain);
    }
}

TEST(Lv2Validation, OverrideIsSetAndClearedAndNeedsAVerdictOrAPlugin) {
    // Never validated: the override makes a verdict of its own.
    const auto admitted = AUV::setAllowed(kDelayKind, true);
    ASSERT_TRUE(admitted);
    EXPECT_EQ(admitted->tail, std::vector<std::string>{"not validated yet"});
    EXPECT_TRUE(admitted->timedOut);
    EXPECT_FALSE(admitted->passed);
    EXPECT_EQ(admitted->checked, "");
    EXPECT_EQ(AUV::refusalText(kDelayKind), std::nullopt);
    EXPECT_TRUE(AUV::ensureValidated(kDelayKind).ok);

    const auto keptOut = AUV::setAllowed(kDelayKind, false);
    ASSERT_TRUE(keptOut);
    EXPECT_EQ(keptOut->allowed, false);
    EXPECT_EQ(AUV::refusalText(kDelayKind), "MDA Delay is kept out by you (au_validation allow:true lets it back in)");
    EXPECT_FALSE(AUV::ensureValidated(kDelayKind).ok);
    EXPECT_EQ(nlohmann::json::parse(readText(verdictFile(kDelayKind))).at("allowed"), false);

    // Cleared: the "not validated yet" verdict vouches for nothing, so the plug-in is validated now.
    const auto cleared = AUV::setAllowed(kDelayKind, std::nullopt);
    ASSERT_TRUE(cleared);
    EXPECT_FALSE(cleared->allowed);
    EXPECT_FALSE(nlohmann::json::parse(readText(verdictFile(kDelayKind))).contains("allowed"));
    const auto validated = AUV::ensureValidated(kDelayKind);
    EXPECT_TRUE(validated.ok);
    ASSERT_TRUE(validated.verdict);
    EXPECT_TRUE(validated.verdict->passed);

    EXPECT_EQ(AUV::setAllowed("lv2:urn:never-installed", true), std::nullopt);
    EXPECT_FALSE(fs::exists(verdictFile("lv2:urn:never-installed")));
}

TEST(Lv2Validation, OwnAndUninstalledPluginsAnswerOkWithoutAVerdict) {
    TempFolder lv2;
    writeFakeBundle(lv2.path(), "tonalith-nodes.lv2", "urn:tonalith-test:own-node", "Own Node");
    ScopedEnv path("LV2_PATH", lv2.path().c_str());
    AUV::setValidatorForTesting(validatorAt("/nonexistent/validator"));
    for (const std::string kind : {"lv2:urn:tonalith-test:own-node", "lv2:urn:not-installed", "reverb", "au:1:2:3"}) {
        SCOPED_TRACE(kind);
        const auto answer = AUV::ensureValidated(kind);
        EXPECT_TRUE(answer.ok);
        EXPECT_FALSE(answer.verdict);
        EXPECT_FALSE(fs::exists(verdictFile(kind)));
    }
}

TEST(Lv2Validation, AllVerdictsSortsByMakerThenNameAndSkipsWhatDoesNotDecode) {
    const auto make = [](std::string kind, std::string maker, std::string name) {
        AUV::Verdict verdict = currentVerdict(kind, true, false, {});
        verdict.manufacturer = std::move(maker);
        verdict.name = std::move(name);
        return verdict;
    };
    AUV::store(make("lv2:urn:c", "beta", "Zed"));
    AUV::store(make("lv2:urn:a", "Beta", "alpha"));
    AUV::store(make("lv2:urn:b", "Alpha", "Mid"));
    writeText(AUV::validationFolder() / "broken.json", "{\"kind\": 3}");
    writeText(AUV::validationFolder() / "notes.txt", "not a verdict");
    std::vector<std::string> kinds;
    for (const auto& verdict : AUV::allVerdicts()) kinds.push_back(verdict.kind);
    EXPECT_EQ(kinds, (std::vector<std::string>{"lv2:urn:b", "lv2:urn:a", "lv2:urn:c"}));
    EXPECT_EQ(AUV::verdict("lv2:urn:missing"), std::nullopt);
}

}  // namespace
}  // namespace tl::test
