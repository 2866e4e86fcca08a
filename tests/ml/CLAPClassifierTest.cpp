#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numeric>
#include <set>
#include <thread>
#include <sstream>

#include "CLAPTestSupport.h"
#include "ml/CLAPClassifier.h"
#include "platform/Folders.h"
#include "platform/Resources.h"

using tl::CLAPClassifier;
using tl::ml::test::TinyCLAP;
using tl::ml::test::writeCategories;
namespace fs = std::filesystem;

namespace {

// A bundle (resources folder) and a Models folder of their own, and a ten-second steady tone.
struct Places {
    tl::test::TempFolder root;
    fs::path bundle = root / "resources";
    fs::path models = root / "Models";
    fs::path tone = root / "tone.wav";

    Places() {
        fs::create_directories(bundle / "models");
        fs::create_directories(models);
        tl::setResourcesFolderForTesting(bundle);
        tl::ml::test::writeSteadyTone(tone);
    }
    ~Places() { tl::setResourcesFolderForTesting(std::nullopt); }

    fs::path bundleCompiled() const { return bundle / "models/TonalithCLAP.mlmodelc"; }
    fs::path bundlePackage() const { return bundle / "models/TonalithCLAP.mlpackage"; }
    fs::path bundleCategories() const { return bundle / "models/TonalithCLAP_categories.json"; }
    fs::path overridePackage() const { return models / "TonalithCLAP.mlpackage"; }
    fs::path overrideCategories() const { return models / "TonalithCLAP_categories.json"; }
    fs::path sensesPackage() const { return models / "TonalithCLAP_senses.mlpackage"; }
};

struct LoadResult {
    std::vector<std::string> lines;
    bool available = false;
    std::string modelID;
};

// Runs the classifier's first uses with standard error captured; gives the log lines.
LoadResult load(CLAPClassifier& classifier) {
    testing::internal::CaptureStderr();
    LoadResult result;
    result.available = classifier.isAvailable();
    result.modelID = classifier.modelID();
    classifier.isAvailable();  // a second use loads nothing again
    std::istringstream text(testing::internal::GetCapturedStderr());
    for (std::string line; std::getline(text, line);)
        if (line.rfind("[CLAP]", 0) == 0) result.lines.push_back(line);
    return result;
}

std::vector<double> softmax(const std::vector<double>& x) {
    const double m = *std::max_element(x.begin(), x.end());
    std::vector<double> e;
    for (double v : x) e.push_back(std::exp(v - m));
    const double s = std::accumulate(e.begin(), e.end(), 0.0);
    for (double& v : e) v /= s;
    return e;
}

const std::string noEncoderLine =
    "[CLAP] no encoder found — not bundled and not in App Support. Classification falls back to VGGish; "
    "search-by-ear and describe-a-sound are unavailable.";

}  // namespace

TEST(CLAPClassifier, WithoutAnyModelReportsAbsenceOnce) {
    Places s;
    auto classifier = CLAPClassifier::makeForTesting(s.models);
    const auto result = load(*classifier);
    EXPECT_EQ(result.lines, std::vector<std::string>{noEncoderLine});
    EXPECT_FALSE(result.available);
    EXPECT_EQ(result.modelID, "");
    EXPECT_FALSE(classifier->probabilities(s.tone));
    EXPECT_FALSE(classifier->embedding(s.tone));
    EXPECT_FALSE(classifier->tasteVector(s.tone));
}

TEST(CLAPClassifier, FindsItsModelInTheOrderOverrideCompiledPackage) {
    struct Case {
        const char* name;
        std::function<void(const Places&)> prepare;
        std::vector<std::string> lines;
        std::string modelID;  // "" when no model loads
    };
    const Case cases[] = {
        {"bundle compiled model",
         [](const Places& s) {
             TinyCLAP{"bundle 1"}.writeCompiled(s.bundleCompiled());
             TinyCLAP{"bundle package"}.writePackage(s.bundlePackage());
             writeCategories(s.bundleCategories(), {"a", "b", "c"});
         },
         {"[CLAP] ears loaded: 3 categories (bundled, precompiled), model bundle 1"},
         "bundle 1"},
        {"bundle package, compiled and cached",
         [](const Places& s) {
             TinyCLAP{"bundle package"}.writePackage(s.bundlePackage());
             writeCategories(s.bundleCategories(), {"a", "b", "c"});
         },
         {"[CLAP] ears loaded: 3 categories (bundled), model bundle package"},
         "bundle package"},
        {"override wins, labelled by the bundle categories",
         [](const Places& s) {
             TinyCLAP{"bundle 1"}.writeCompiled(s.bundleCompiled());
             writeCategories(s.bundleCategories(), {"a", "b", "c"});
             TinyCLAP{"", "2026-01-02"}.writePackage(s.overridePackage());
         },
         {"[CLAP] ears loaded: 3 categories (App Support override), model 2026-01-02"},
         "2026-01-02"},
        {"override with its own categories",
         [](const Places& s) {
             writeCategories(s.bundleCategories(), {"a", "b", "c"});
             TinyCLAP{"mine", "", {1, 2}}.writePackage(s.overridePackage());
             writeCategories(s.overrideCategories(), {"x", "y"});
         },
         {"[CLAP] ears loaded: 2 categories (App Support override), model mine"},
         "mine"},
        {"neither version nor date",
         [](const Places& s) {
             TinyCLAP{}.writeCompiled(s.bundleCompiled());
             writeCategories(s.bundleCategories(), {"a", "b", "c"});
         },
         {"[CLAP] ears loaded: 3 categories (bundled, precompiled), model unversioned"},
         "unversioned"},
        {"override without any categories",
         [](const Places& s) { TinyCLAP{"mine"}.writePackage(s.overridePackage()); },
         {"[CLAP] encoder present but categories missing — cannot label its output"},
         ""},
        {"compiled model with malformed categories moves on to the package",
         [](const Places& s) {
             TinyCLAP{"bundle 1"}.writeCompiled(s.bundleCompiled());
             TinyCLAP{"bundle package"}.writePackage(s.bundlePackage());
             tl::test::writeText(s.bundleCategories(), R"(["a", 2])");
         },
         {"[CLAP] encoder present but categories missing — cannot label its output"},
         ""},
        {"compiled model without categories and no package",
         [](const Places& s) { TinyCLAP{"bundle 1"}.writeCompiled(s.bundleCompiled()); },
         {noEncoderLine},
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Places s;
        c.prepare(s);
        auto classifier = CLAPClassifier::makeForTesting(s.models);
        const auto result = load(*classifier);
        EXPECT_EQ(result.lines, c.lines);
        EXPECT_EQ(result.available, !c.modelID.empty());
        EXPECT_EQ(result.modelID, c.modelID);
        EXPECT_EQ(classifier->probabilities(s.tone).has_value(), !c.modelID.empty());
    }
}

TEST(CLAPClassifier, AFailedLoadEndsTheAttemptWithoutTryingFurther) {
    struct Case {
        const char* name;
        std::function<void(const Places&)> prepare;
        std::string linePrefix;
    };
    const Case cases[] = {
        {"override package that is a plain file",
         [](const Places& s) { tl::test::writeText(s.overridePackage(), "#!/bin/sh\nrm -rf ~\n"); },
         "[CLAP] load failed: The model package TonalithCLAP.mlpackage could not be compiled: it is not a folder."},
        {"override package with damaged weights",
         [](const Places& s) {
             TinyCLAP{"mine"}.writePackage(s.overridePackage());
             tl::test::writeText(s.overridePackage() / tl::ml::packageWeightsMember, "TLMW garbage");
         },
         "[CLAP] load failed: The model package TonalithCLAP.mlpackage could not be compiled: "},
        {"bundle compiled model that does not load",
         [](const Places& s) {
             TinyCLAP{"bundle 1"}.writeCompiled(s.bundleCompiled());
             tl::test::writeText(s.bundleCompiled() / tl::ml::compiledMetadataName, "{");
         },
         "[CLAP] bundled model failed to load: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Places s;
        // A good bundle package and categories are there; none of the failures falls back to them.
        TinyCLAP{"bundle package"}.writePackage(s.bundlePackage());
        writeCategories(s.bundleCategories(), {"a", "b", "c"});
        c.prepare(s);
        auto classifier = CLAPClassifier::makeForTesting(s.models);
        const auto result = load(*classifier);
        ASSERT_EQ(result.lines.size(), 1u);
        EXPECT_EQ(result.lines[0].substr(0, c.linePrefix.size()), c.linePrefix) << result.lines[0];
        EXPECT_FALSE(result.available);
        EXPECT_EQ(result.modelID, "");
        EXPECT_FALSE(classifier->probabilities(s.tone));
        EXPECT_FALSE(classifier->embedding(s.tone));
        EXPECT_FALSE(fs::exists(s.models / "TonalithCLAP.mlmodelc"));
    }
}

TEST(CLAPClassifier, ProbabilitiesLabelTheLogitsTheCategoriesName) {
    // Logits 1, 2, 3, 4 for a steady tone.
    const std::vector<double> all = softmax({1, 2, 3, 4});
    struct Case {
        const char* name;
        std::vector<std::string> categories;
        std::map<std::string, double> expected;
    };
    const Case cases[] = {
        {"one name per logit", {"a", "b", "c", "d"}, {{"a", all[0]}, {"b", all[1]}, {"c", all[2]}, {"d", all[3]}}},
        {"fewer names: only that many logits, renormalised",
         {"a", "b"},
         {{"a", softmax({1, 2})[0]}, {"b", softmax({1, 2})[1]}}},
        {"more names: the extra ones are left out",
         {"a", "b", "c", "d", "e", "f"},
         {{"a", all[0]}, {"b", all[1]}, {"c", all[2]}, {"d", all[3]}}},
        {"a repeated name keeps its later position", {"a", "b", "a", "c"}, {{"a", all[2]}, {"b", all[1]}, {"c", all[3]}}},
        {"no names: an empty map", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Places s;
        TinyCLAP{"v", "", {1, 2, 3, 4}}.writeCompiled(s.bundleCompiled());
        writeCategories(s.bundleCategories(), c.categories);
        auto classifier = CLAPClassifier::makeForTesting(s.models);
        testing::internal::CaptureStderr();
        const auto p = classifier->probabilities(s.tone);
        testing::internal::GetCapturedStderr();
        ASSERT_TRUE(p);
        ASSERT_EQ(p->size(), c.expected.size());
        for (const auto& [name, value] : c.expected) {
            ASSERT_TRUE(p->count(name)) << name;
            EXPECT_NEAR(p->at(name), value, 1e-5) << name;
        }
        const bool namesRepeat = std::set(c.categories.begin(), c.categories.end()).size() != c.categories.size();
        if (!p->empty() && !namesRepeat) {
            double sum = 0;
            for (const auto& [name, value] : *p) sum += value;
            EXPECT_NEAR(sum, 1.0, 1e-12);
        }
    }
}

TEST(CLAPClassifier, EmbeddingAndTasteComeFromTheSensesModelWhenThereIsOne) {
    Places s;
    TinyCLAP{"ears", "", {1, 2, 3}, 1}.writeCompiled(s.bundleCompiled());
    writeCategories(s.bundleCategories(), {"a", "b"});
    auto checkTaste = [](const std::vector<float>& v, const std::vector<double>& logits) {
        const auto p = softmax(logits);
        ASSERT_EQ(v.size(), p.size());
        double length = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            EXPECT_NEAR(v[i], std::sqrt(p[i]), 1e-5) << i;
            length += double(v[i]) * v[i];
        }
        EXPECT_NEAR(length, 1.0, 1e-5);
    };

    {
        SCOPED_TRACE("ears only");
        auto classifier = CLAPClassifier::makeForTesting(s.models);
        testing::internal::CaptureStderr();
        const auto embedding = classifier->embedding(s.tone);
        const auto taste = classifier->tasteVector(s.tone);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(log.find("senses"), std::string::npos) << log;
        ASSERT_TRUE(embedding && taste);
        ASSERT_EQ(embedding->size(), 10u);
        for (float v : *embedding) EXPECT_EQ(v, 0.125f);
        // Every logit counts for the taste, whatever the categories.
        checkTaste(*taste, {1, 2, 3});
    }
    {
        SCOPED_TRACE("a senses package");
        TinyCLAP{"senses 7", "", {0, 0, 5, 1}, 3}.writePackage(s.sensesPackage());
        auto classifier = CLAPClassifier::makeForTesting(s.models);
        testing::internal::CaptureStderr();
        const auto embedding = classifier->embedding(s.tone);
        const auto taste = classifier->tasteVector(s.tone);
        const auto p = classifier->probabilities(s.tone);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[CLAP] taste-space tools hear with their own model senses 7\n"), std::string::npos) << log;
        ASSERT_TRUE(embedding && taste && p);
        for (float v : *embedding) EXPECT_EQ(v, 0.375f);
        checkTaste(*taste, {0, 0, 5, 1});
        EXPECT_NEAR(p->at("b"), softmax({1, 2})[1], 1e-6);  // still the ears
        EXPECT_EQ(classifier->modelID(), "ears");
    }
    {
        SCOPED_TRACE("a senses package that fails");
        fs::remove_all(s.sensesPackage());
        fs::remove_all(s.models / "TonalithCLAP_senses.mlmodelc");
        fs::create_directories(s.sensesPackage());
        auto classifier = CLAPClassifier::makeForTesting(s.models);
        testing::internal::CaptureStderr();
        const auto taste = classifier->tasteVector(s.tone);
        classifier->embedding(s.tone);
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = "[CLAP] senses model failed to load, the tools use the ears: ";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << "the senses load is tried once";
        ASSERT_TRUE(taste);
        checkTaste(*taste, {1, 2, 3});
    }
}

TEST(CLAPClassifier, UnreadableAudioGivesAbsentResultsWithoutAWord) {
    Places s;
    TinyCLAP{"v"}.writeCompiled(s.bundleCompiled());
    writeCategories(s.bundleCategories(), {"a", "b", "c"});
    auto classifier = CLAPClassifier::makeForTesting(s.models);
    ASSERT_TRUE(classifier->isAvailable());
    tl::test::writeText(s.root / "noise.wav", "not audio");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(classifier->probabilities(s.root / "noise.wav"));
    EXPECT_FALSE(classifier->embedding(s.root / "missing.wav"));
    EXPECT_FALSE(classifier->tasteVector(s.root / "noise.wav"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(CLAPClassifier, SharedInstanceUsesTheProgramsModelsFolder) {
    EXPECT_EQ(CLAPClassifier::modelsFolder(), tl::folders::applicationSupport() / "Models");
    Places s;  // an empty bundle
    TinyCLAP{"user's own"}.writePackage(CLAPClassifier::modelsFolder() / "TonalithCLAP.mlpackage");
    writeCategories(CLAPClassifier::modelsFolder() / "TonalithCLAP_categories.json", {"a", "b", "c"});
    EXPECT_EQ(&CLAPClassifier::shared(), &CLAPClassifier::shared());
    testing::internal::CaptureStderr();
    EXPECT_EQ(CLAPClassifier::shared().modelID(), "user's own");
    testing::internal::GetCapturedStderr();
    // The compile cache lands beside the package.
    EXPECT_TRUE(fs::exists(CLAPClassifier::modelsFolder() / "TonalithCLAP.mlmodelc"));
}

TEST(CLAPClassifier, ThreadsAskingAtOnceShareOneLoadAndPredictTogether) {
    Places s;
    TinyCLAP{"v", "", {1, 2, 3}}.writePackage(s.bundlePackage());
    writeCategories(s.bundleCategories(), {"a", "b", "c"});
    auto classifier = CLAPClassifier::makeForTesting(s.models);
    testing::internal::CaptureStderr();
    std::vector<std::optional<std::map<std::string, double>>> answers(6);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < answers.size(); ++i)
        threads.emplace_back([&, i] { answers[i] = classifier->probabilities(s.tone); });
    for (auto& thread : threads) thread.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log, "[CLAP] ears loaded: 3 categories (bundled), model v\n");
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, *answers[0]);
    }
}
