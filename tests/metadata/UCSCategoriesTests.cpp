#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "metadata/UCSCategories.h"

using namespace tl;
using Fields = std::map<std::string, std::string>;

TEST(UCSCategories, TableHoldsTheWholeListWithDistinctCatIDs) {
    EXPECT_EQ(UCS::entries().size(), 753u);
    EXPECT_EQ(UCS::entriesByID().size(), 753u);
    std::set<std::string> categories;
    for (const auto& entry : UCS::entries()) categories.insert(entry.category);
    EXPECT_EQ(categories.size(), 82u);
    size_t allCapitals = 0;
    for (const auto& entry : UCS::entries())
        if (entry.id.find_first_of("abcdefghijklmnopqrstuvwxyz") == std::string::npos) ++allCapitals;
    EXPECT_EQ(allCapitals, 24u);

    struct Row { const char* id; const char* category; const char* subcategory; };
    const Row rows[] = {
        {"AIRBlow", "AIR", "BLOW"},        {"AMBFant", "AMBIENCE", "FANTASY"}, {"AMBMisc", "AMBIENCE", "MISC"},
        {"DOORWood", "DOORS", "WOOD"},     {"MUSCLoop", "MUSICAL", "LOOP"},    {"THUN", "WEATHER", "THUNDER"},
        {"RAIN", "RAIN", "GENERAL"},       {"WIND", "WIND", "GENERAL"},        {"DIRTDust", "DIRT & SAND", "DUST"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        const auto it = UCS::entriesByID().find(row.id);
        ASSERT_NE(it, UCS::entriesByID().end());
        EXPECT_EQ(it->second->category, row.category);
        EXPECT_EQ(it->second->subcategory, row.subcategory);
    }
    EXPECT_EQ(UCS::entries().front().id, "AIRBlow");
    EXPECT_EQ(UCS::labels().at("AIRBlow"), "AIR \u00B7 BLOW");
    const auto& feet = UCS::entriesByID().at("FOLYFeet")->synonyms;
    EXPECT_NE(std::find(feet.begin(), feet.end(), "Footsteps"), feet.end());
    EXPECT_FALSE(UCS::isCatID("AIRBLOW"));
    EXPECT_TRUE(UCS::isCatID("AIRBlow"));
}

TEST(UCSCategories, ClassifierTableNamesOnlyCatIDsOfTheList) {
    EXPECT_EQ(UCS::catIDsByCategory().size(), 454u);
    for (const auto& [name, id] : UCS::catIDsByCategory()) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(UCS::isCatID(id));
    }
    struct Case { const char* name; const char* catID; };
    const Case cases[] = {
        {"Atmospheres", "AMBMisc"},        {"Percussion: Chimess", "MUSCPerc"}, {"Percussion: Bell", "MUSCBell"},
        {"Percussion: Shaker", "MUSCShake"}, {"Sound Effects: Metalic", "METLTonl"}, {"Music: Raga", "MUSCSong"},
        {"Music: Vocals: Male", "VOXSing"}, {"Strings: Guitar: Slide", "MUSCPluck"}, {"Strings: Orchestra: Hit", "MUSCStr"},
        {"Mallets", "MUSCTnprc"},          {"Synthesizer", "MUSCSynth"},         {"Vocals", "VOXMisc"},
        {"Loop: Woodwinds: Whistle", "MUSCLoop"}, {"Sound Effects: Thunder", "THUN"}, {"Sampled: Hit", "MUSCSmpl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(UCS::catIDsByCategory().count(c.name));
        EXPECT_EQ(UCS::catIDsByCategory().at(c.name), c.catID);
    }
    EXPECT_EQ(UCS::label("Atmospheres"), "AMBIENCE \u00B7 MISC (AMBMisc)");
    EXPECT_EQ(UCS::label("Sound Effects: Steps"), "FOLEY \u00B7 FEET (FOLYFeet)");
    EXPECT_EQ(UCS::label("Percussion: Chimes "), std::nullopt);  // names are matched letter for letter
    EXPECT_EQ(UCS::label("Not A Category"), std::nullopt);
}

TEST(UCSCategories, ReadsFieldsFromFileNamesInUCSForm) {
    const std::string door = "DOORS \u00B7 WOOD";
    struct Case { const char* name; Fields expected; };
    const Case cases[] = {
        {"DOORWood_Creaky Door_TPN_Lib.wav",
         {{"UCS CatID", "DOORWood"}, {"UCS Category", door}, {"UCS FX Name", "Creaky Door"},
          {"UCS Creator", "TPN"}, {"UCS Source", "Lib"}}},
        {"DOORWood_Creaky Door_TPN_Lib_Take 2",
         {{"UCS CatID", "DOORWood"}, {"UCS Category", door}, {"UCS FX Name", "Creaky Door"},
          {"UCS Creator", "TPN"}, {"UCS Source", "Lib_Take 2"}}},
        {"doorwood_Creaky Door", {}},
        {"DOORWood-Front_Creaky Door", {}},
        {"DOORWood", {}},
        // An all-capitals CatID needs a third part to be read as UCS.
        {"RAIN_Heavy", {}},
        {"RAIN_Heavy_JD.aif",
         {{"UCS CatID", "RAIN"}, {"UCS Category", "RAIN \u00B7 GENERAL"}, {"UCS FX Name", "Heavy"}, {"UCS Creator", "JD"}}},
        {"AIRBlow_Gust", {{"UCS CatID", "AIRBlow"}, {"UCS Category", "AIR \u00B7 BLOW"}, {"UCS FX Name", "Gust"}}},
        {"DOORWood__TPN", {{"UCS CatID", "DOORWood"}, {"UCS Category", door}, {"UCS Creator", "TPN"}}},
        {"DOORWood_Slam_TPN_", {{"UCS CatID", "DOORWood"}, {"UCS Category", door}, {"UCS FX Name", "Slam"},
                                {"UCS Creator", "TPN"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UCS::fields(c.name), c.expected);
    }
}

TEST(UCSCategories, BuildsFileNamesThatReadBackToTheSameFields) {
    struct Case { const char* name; Fields fields; const char* extension; std::optional<std::string> expected; };
    const Case cases[] = {
        {"creator missing", {{"UCS CatID", "DOORWood"}, {"UCS FX Name", "Slam/Bang: Big"}, {"UCS Creator", ""},
                             {"UCS Source", "MyLib"}}, "wav", "DOORWood_Slam-Bang- Big_NONE_MyLib.wav"},
        {"no source", {{"UCS CatID", "DOORWood"}, {"UCS FX Name", "Slam/Bang: Big"}}, "wav", "DOORWood_Slam-Bang- Big.wav"},
        {"no extension", {{"UCS CatID", "AIRBlow"}, {"UCS FX Name", "Gust"}, {"UCS Creator", "JD"}}, "", "AIRBlow_Gust_JD"},
        {"underscores and blanks cleaned", {{"UCS CatID", " AIRBlow\t"}, {"UCS FX Name", "Long_Gust "},
                                            {"UCS Source", "My_Lib"}}, "aif", "AIRBlow_Long Gust_NONE_My Lib.aif"},
        {"empty FX name", {{"UCS CatID", "DOORWood"}, {"UCS FX Name", "  "}}, "wav", std::nullopt},
        {"not a CatID", {{"UCS CatID", "doorwood"}, {"UCS FX Name", "Slam"}}, "wav", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UCS::fileName(c.fields, c.extension), c.expected);
    }
    const auto back = UCS::fields(*UCS::fileName({{"UCS CatID", "DOORWood"}, {"UCS FX Name", "Slam"},
                                                  {"UCS Creator", "TPN"}, {"UCS Source", "Lib"}}, "wav"));
    EXPECT_EQ(back.at("UCS FX Name"), "Slam");
    EXPECT_EQ(back.at("UCS Source"), "Lib");
}

TEST(UCSCategories, MatchesClassifierCategoriesThroughUCSWords) {
    using Names = std::set<std::string>;
    EXPECT_EQ(UCS::categories({"whoosh"}, false), Names{"Sound Effects: Whoosh"});
    EXPECT_EQ(UCS::categories({"footsteps"}, false), Names{});
    EXPECT_EQ(UCS::categories({"footsteps"}, true), Names{"Sound Effects: Steps"});
    EXPECT_EQ(UCS::categories({" Dogs "}, false),
              (Names{"Sound Effects: Nature: Dog", "Sound Effects: Nature: Hyena", "Sound Effects: Nature: Jackal",
                     "Sound Effects: Nature: Wolf"}));
    // "Sand" is a piece of "DIRT & SAND", but no classifier category lands in that UCS category.
    EXPECT_EQ(UCS::categories({"sand"}, false), Names{});
    EXPECT_EQ(UCS::categories({"thunder", "tuba"}, false), (Names{"Sound Effects: Thunder"}));
    EXPECT_TRUE(UCS::categories({}, true).empty());
}
