#include "px/PXExtensions.h"

#include <gtest/gtest.h>

#include <QLocale>

#include <filesystem>
#include <regex>

#include "support/TestSupport.h"

using namespace px;
namespace fs = std::filesystem;

TEST(PXExtensions, MatchIsWholeWord)
{
    struct Case { const char* text; const char* word; bool expected; };
    const Case cases[] = {
        {"Snare_02", "Snare", true},
        {"Kick808", "Kick", true},      // a digit after the range is a boundary
        {"bassDrum", "Drum", true},     // lower-case before an upper-case start
        {"Snare", "Snar", false},
        {"Kick808", "808", false},      // a lower-case letter before a digit is no boundary
        {"my kick loop", "kick", true},
        {"SnareKick", "Snare", false},  // an upper-case letter after the range
        {"hat", "hat", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.word);
        const std::string_view text = c.text;
        EXPECT_EQ(matchIsWholeWord(text, text.find(c.word), std::strlen(c.word)), c.expected);
    }
    EXPECT_FALSE(matchIsWholeWord("abc", 2, 5));  // a range past the end
}

TEST(PXExtensions, FileCountCountsFoldersAndFilesIncludingItself)
{
    tl::test::TempFolder folder;
    EXPECT_EQ(fileCountForFolder(folder.path().string()), 1u);
    fs::create_directories(folder / "a/b");
    tl::test::writeText(folder / "a/one.wav", "");
    tl::test::writeText(folder / "a/b/two.wav", "");
    fs::create_symlink(folder / "a/one.wav", folder / "link.wav");  // a link is neither
    EXPECT_EQ(fileCountForFolder(folder.path().string()), 5u);
    EXPECT_EQ(fileCountForFolder((folder / "missing").string()), 0u);
}

TEST(PXExtensions, StringListsAndTextCleanUp)
{
    std::vector<std::string> list{"Kick", "Snare"};
    EXPECT_EQ(indexOfString(list, "Snare"), 1u);
    EXPECT_EQ(indexOfString(list, "snare"), std::nullopt);
    addStringObjectIfUnique(list, "Kick");
    addStringObjectIfUnique(list, "");
    addStringsObjectIfUnique(list, {"Hat", "Snare", "Hat"});
    EXPECT_EQ(list, (std::vector<std::string>{"Kick", "Snare", "Hat"}));
    reverse(list);
    EXPECT_EQ(list, (std::vector<std::string>{"Hat", "Snare", "Kick"}));

    EXPECT_EQ(cleanStringForExporting("Kick\tdeep\r\nsecond line"), "Kickdeepsecond line");
    EXPECT_EQ(stringByStrippingDots("v1.2.wav"), "v12wav");
    EXPECT_EQ(numberOfPathComponents("/Users/me/Kick.wav"), 3u);
    EXPECT_TRUE(fileNameIsNetworkURL("http://host/a.wav"));
    EXPECT_FALSE(fileNameIsNetworkURL("/tmp/a.wav"));
    EXPECT_FALSE(fileNameIsNetworkURL(""));
}

TEST(PXExtensions, UniqueHashIgnoresCase)
{
    EXPECT_EQ(uniqueHash("/Sounds/KICK.wav"), uniqueHash("/sounds/kick.WAV"));
    EXPECT_EQ(uniqueHash("/Klänge/ÄRGER.wav"), uniqueHash("/klänge/ärger.wav"));
    EXPECT_NE(uniqueHash("/sounds/kick.wav"), uniqueHash("/sounds/kick2.wav"));
    EXPECT_EQ(uniqueHash(""), 14695981039346656037ull);  // fixed seed: names stay stable across launches
}

TEST(PXExtensions, XmlPropertyList)
{
    nlohmann::json dictionary = {{"Name", "Kick & <Snare>"}, {"Count", 3}, {"Gain", 0.5}, {"Loop", true},
                                 {"Tags", {"a", "b"}}, {"Empty", nlohmann::json::object()}, {"Gone", nullptr},
                                 {"Bytes", nlohmann::json::binary({0, 1, 2})}};
    EXPECT_EQ(xmlString(dictionary),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>Bytes</key>\n\t<data>\n\tAAEC\n\t</data>\n"
              "\t<key>Count</key>\n\t<integer>3</integer>\n"
              "\t<key>Empty</key>\n\t<dict/>\n"
              "\t<key>Gain</key>\n\t<real>0.5</real>\n"
              "\t<key>Loop</key>\n\t<true/>\n"
              "\t<key>Name</key>\n\t<string>Kick &amp; &lt;Snare&gt;</string>\n"
              "\t<key>Tags</key>\n\t<array>\n\t\t<string>a</string>\n\t\t<string>b</string>\n\t</array>\n"
              "</dict>\n"
              "</plist>\n");
}

TEST(PXExtensions, DatesFollowTheLocale)
{
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Noon UTC keeps the same calendar day in every time zone; whole minutes keep seconds at 00.
    const tl::WallClock::time_point noon = tl::WallClock::from_time_t(1781524800);  // 2026-06-15 12:00 UTC
    const std::string time = R"(, \d{1,2}:\d{2}:00 (AM|PM)$)";
    EXPECT_TRUE(std::regex_search(shortDateString(noon), std::regex("^6/15/26" + time))) << shortDateString(noon);
    EXPECT_TRUE(std::regex_search(dateString(noon), std::regex("^Jun 15, 2026" + time))) << dateString(noon);
    EXPECT_TRUE(std::regex_search(longDateString(noon), std::regex("^June 15, 2026" + time))) << longDateString(noon);
}
