#include <gtest/gtest.h>

#include <chrono>

#include "analysis/SuiteSignals.h"
#include "library/AudioMLItem.h"
#include "library/AudioMLItemsList.h"
#include "library/Exporter.h"
#include "platform/Queue.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tl::AudioMLItem;
using tl::Exporter;

namespace {

std::shared_ptr<AudioMLItem> item(std::optional<fs::path> url, std::optional<tl::AudioFileFormat> format = std::nullopt,
                                  std::string category = "Kick") {
    return std::make_shared<AudioMLItem>(std::move(url), std::move(format), 1.5, std::move(category), 0.9);
}

tl::AudioFileFormat format(double rate, uint32_t bits, uint32_t channels) {
    tl::AudioFileFormat f;
    f.sampleRate = rate;
    f.bitsPerChannel = bits;
    f.channelCount = channels;
    return f;
}

// What the save step was asked and did.
struct SaveRecord {
    std::vector<Exporter::SavePanelRequest> requests;
    std::vector<fs::path> revealed;
    std::vector<std::pair<std::string, std::string>> warnings;
    std::optional<fs::path> answer;

    Exporter::Interface interface() {
        return {[this](const Exporter::SavePanelRequest& request) {
                    requests.push_back(request);
                    return answer;
                },
                [this](const fs::path& path) { revealed.push_back(path); },
                [this](const std::string& message, const std::string& informative) {
                    warnings.emplace_back(message, informative);
                }};
    }
};

}  // namespace

TEST(Exporter, FieldsAreQuotedOnlyForCommasQuotesAndLineBreaks) {
    struct Case { const char* name; std::string value; std::string field; };
    const Case cases[] = {
        {"plain", "Kick hard.wav", "Kick hard.wav"},
        {"empty", "", ""},
        {"comma", "Kick, hard.wav", "\"Kick, hard.wav\""},
        {"quotes doubled", "the \"big\" one", "\"the \"\"big\"\" one\""},
        {"line feed", "a\nb", "\"a\nb\""},
        {"carriage return and line feed", "a\r\nb", "\"a\r\nb\""},
        {"vertical tab", "a\vb", "\"a\vb\""},
        {"next line", "a\u0085b", "\"a\u0085b\""},
        {"line separator", "a\u2028b", "\"a\u2028b\""},
        {"paragraph separator", "a\u2029b", "\"a\u2029b\""},
        {"apostrophe and semicolon", "it's; fine", "it's; fine"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exporter::csvField(c.value), c.field);
    }
}

TEST(Exporter, BothFormsWriteOneLinePerShownItem) {
    EXPECT_EQ(Exporter::listCSV({}), "name, sounds like, time, sample rate, bit, channels, path, embedded metadata\n\n");
    EXPECT_EQ(Exporter::analysisCSV({}), "filename,fold,category\n\n");

    const std::vector<std::shared_ptr<AudioMLItem>> items = {
        item(fs::path("/Users/me/Kicks/Kick, hard.wav"), format(96000, 24, 2)),
        item(std::nullopt),
        item(fs::path("/Users/me/Kicks/k1.wav"), format(44100, 0, 1), "Kick \"808\""),
        item(fs::path("/Users/me/Pads/p.wav")),
    };
    const std::string list = Exporter::listCSV(items);
    EXPECT_EQ(list, "name, sounds like, time, sample rate, bit, channels, path, embedded metadata\n\n"
                    "\"Kick, hard.wav\",Kick," + items[0]->secondsString() + ",96.0,24,2,/Users/me/Kicks,--\n"
                    "\n"
                    "k1.wav,\"Kick \"\"808\"\"\"," + items[2]->secondsString() + ",44.1,--,1,/Users/me/Kicks,--\n"
                    "p.wav,Kick," + items[3]->secondsString() + ",0.0,--,0,/Users/me/Pads,--\n");
    EXPECT_EQ(Exporter::analysisCSV(items), "filename,fold,category\n\n"
                                            "\"Kick, hard.wav\", 0, /: Users: me: Kicks\n"
                                            "\n"
                                            "k1.wav, 0, /: Users: me: Kicks\n"
                                            "p.wav, 0, /: Users: me: Pads\n");
}

TEST(Exporter, WaitsForTheMetadataReadsBeforeWritingAndSavesWhole) {
    tl::test::TempFolder folder;
    tl::test::writeMono(folder / "tone.wav", tl::test::sine(22050, 440, 0.2));
    auto list = std::make_shared<tl::AudioMLItemsList>();
    list->filteredAudioMLItems = {item(folder / "tone.wav"), item(std::nullopt)};
    list->audioMLItems = list->filteredAudioMLItems;

    SaveRecord record;
    record.answer = folder / "out.csv";
    tl::test::writeText(folder / "out.csv", "an older export");
    Exporter exporter(list, record.interface());
    exporter.setAnalysisFormQuery([] { return false; });
    exporter.exportList();
    // The row is written only once the file's read has ended, with what it found.
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return !record.revealed.empty(); }, 10s));
    ASSERT_EQ(record.requests.size(), 1u);
    EXPECT_EQ(record.requests[0].title, "Export List");
    EXPECT_EQ(record.requests[0].suggestedName, "Tonalith Export.csv");
    EXPECT_EQ(record.requests[0].allowedSuffix, "csv");
    EXPECT_EQ(record.revealed, std::vector<fs::path>{folder / "out.csv"});
    const std::string csv = tl::test::readText(folder / "out.csv");
    EXPECT_NE(csv.find("tone.wav,Kick,00:00.500,44.1,32,1," + folder.path().string() + ","), std::string::npos) << csv;
    EXPECT_EQ(csv.substr(csv.size() - 2), "\n\n");  // the item without a file: an empty line

    // Alt held: the analysis form; a folder that is not there: the warning, nothing revealed.
    record.answer = folder / "missing" / "a.csv";
    exporter.setAnalysisFormQuery([] { return true; });
    exporter.exportList();
    ASSERT_TRUE(tl::runMainQueueUntil([&] { return !record.warnings.empty(); }, 10s));
    EXPECT_EQ(record.requests.back().suggestedName, "Tonalith Analysis Export.csv");
    EXPECT_EQ(record.warnings[0].first, "The list could not be exported.");
    EXPECT_EQ(record.warnings[0].second.rfind("a.csv could not be written to " + (folder / "missing").string() + ". ", 0), 0u)
        << record.warnings[0].second;
    EXPECT_EQ(record.revealed.size(), 1u);

    // Cancelled: nothing written. No list: no panel.
    record.answer.reset();
    exporter.exportList();
    EXPECT_EQ(record.requests.size(), 3u);
    Exporter(nullptr, record.interface()).exportList();
    EXPECT_EQ(record.requests.size(), 3u);
    EXPECT_EQ(tl::test::namesIn(folder.path()), (std::vector<std::string>{"out.csv", "tone.wav"}));
}
