// The models that ship in resources/models, run through the program's own classifiers on sounds
// they never heard in training: kits, instruments and voices held out of the training run
// (tools/train). The sounds are 16 kHz 16-bit mono, so the classifier reads them unconverted and
// its answers must match the training script's numpy run of the exported model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "TestSourceDir.h"
#include "library/AudioMLClassifer.h"
#include "library/AudioMLItem.h"
#include "ml/CLAPClassifier.h"
#include "ml/Model.h"
#include "platform/Resources.h"

namespace tl {
namespace {

std::filesystem::path heldOut(const std::string& name) {
    return std::filesystem::path(TL_TESTS_SOURCE_DIR) / "library" / "fixtures" / "heldout" / name;
}

std::string groupOf(const std::string& category) {
    const auto colon = category.find(": ");
    return colon == std::string::npos ? category : category.substr(0, colon);
}

TEST(ShippedModel, CategoryModelLoadsWithTheCategoryListsLabels) {
    const auto folder = resourceURL("Tonalith", "mlmodelc");
    ASSERT_TRUE(folder);
    const auto model = ml::Model::loadCompiled(*folder);
    EXPECT_EQ(model->inputName(), "audio");
    EXPECT_EQ(model->inputShape(), std::vector<size_t>{AudioMLClassifer::windowSize});
    const auto list = AudioMLClassifer::tonalithModelCategories();
    ASSERT_TRUE(list);
    EXPECT_EQ(*list, model->categories());
    EXPECT_GE(list->size(), 20u);
}

TEST(ShippedModel, ClassifiesHeldOutSounds) {
    const struct {
        const char* file;
        const char* category;
        bool groupOnly;  // where the model is weaker, only the group is asked of it
    } cases[] = {
        {"kick.wav", "Drums: Kick", false},           // a kit held out of training (a tom comes second)
        {"snare.wav", "Drums: Snare", false},         // the same kit
        {"hihat.wav", "Drums: Hi-Hat", false},        // an electronic kit held out
        {"piano.wav", "Keys: Piano", false},          // a piano program held out
        {"bass.wav", "Bass: Electric", false},        // a picked bass held out
        {"speech.wav", "Vocals: Speech", false},      // a language held out
        {"pad.wav", "Pad", false},                    // a pad program held out
        {"trumpet.wav", "Winds: Brass", false},       // a patch set's trumpet held out
        {"synthbass.wav", "Bass: Synthesizer", true}, // held out; heard as another bass
        {"voice.wav", "Vocals: Speech", false},       // a recorded voice pack held out
        {"drum.wav", "Drums: Snare", false},          // a recorded snare from a sample set held out
    };
    AudioMLClassifer classifier;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto item = classifier.classify(heldOut(c.file), false);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->category);
        if (c.groupOnly)
            EXPECT_EQ(groupOf(*item->category), groupOf(c.category)) << *item->category;
        else
            EXPECT_EQ(*item->category, c.category);
        EXPECT_GT(item->probability, 0.0);
        EXPECT_LE(item->probability, 1.0);
    }
}

// expected.csv holds, for every held-out sound, the category the training script's numpy run of
// the exported model chose and its averaged probability: the runtime's front end and layers must
// give the same.
TEST(ShippedModel, AgreesWithTheTrainingRunOfTheExportedModel) {
    std::ifstream in(heldOut("expected.csv"));
    ASSERT_TRUE(in);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "file,category,predicted,probability");
    AudioMLClassifer classifier;
    int rows = 0;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        std::vector<std::string> fields;
        std::stringstream s(line);
        for (std::string f; std::getline(s, f, ',');) fields.push_back(f);
        ASSERT_EQ(fields.size(), 4u) << line;
        SCOPED_TRACE(fields[0]);
        const auto scores = classifier.categoryScores(heldOut(fields[0]));
        ASSERT_TRUE(scores);
        const auto best = std::max_element(scores->begin(), scores->end(),
                                           [](const auto& a, const auto& b) { return a.second < b.second; });
        EXPECT_EQ(best->first, fields[2]);
        EXPECT_NEAR(scores->at(fields[2]), std::stod(fields[3]), 1e-3);
        double sum = 0;
        for (const auto& [category, p] : *scores) sum += p;
        EXPECT_NEAR(sum, 1.0, 1e-4);
        ++rows;
    }
    EXPECT_GE(rows, 6);
}

TEST(ShippedModel, EarsModelGivesA512FloatEmbeddingAndItsCategories) {
    auto& clap = CLAPClassifier::shared();
    ASSERT_TRUE(clap.isAvailable());
    EXPECT_EQ(clap.modelID(), ml::Model::loadCompiled(*resourceURL("TonalithCLAP", "mlmodelc"))->versionText());

    const auto piano = clap.embedding(heldOut("piano.wav"));
    const auto speech = clap.embedding(heldOut("speech.wav"));
    ASSERT_TRUE(piano);
    ASSERT_TRUE(speech);
    ASSERT_EQ(piano->size(), 512u);
    ASSERT_EQ(speech->size(), 512u);
    double norm = 0, apart = 0;
    for (size_t i = 0; i < piano->size(); ++i) {
        ASSERT_TRUE(std::isfinite((*piano)[i]));
        norm += double((*piano)[i]) * (*piano)[i];
        apart += std::abs(double((*piano)[i]) - (*speech)[i]);
    }
    EXPECT_GT(norm, 0.0);
    EXPECT_GT(apart, 0.0) << "two different sounds give two different embeddings";

    std::ifstream in(*resourceURL("TonalithCLAP_categories", "json"));
    const auto categories = nlohmann::json::parse(in);
    const auto probabilities = clap.probabilities(heldOut("speech.wav"));
    ASSERT_TRUE(probabilities);
    EXPECT_EQ(probabilities->size(), categories.size());
    const auto best = std::max_element(probabilities->begin(), probabilities->end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    EXPECT_EQ(groupOf(best->first), "Vocals");
}

}  // namespace
}  // namespace tl
