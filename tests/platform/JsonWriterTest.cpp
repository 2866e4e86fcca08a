#include <gtest/gtest.h>

#include "platform/JsonWriter.h"
#include "platform/NumberText.h"

TEST(JsonWriter, SortsKeysEscapesSlashAndWritesShortestNumbers) {
    nlohmann::json value = {{"zeta", 0.1}, {"alpha", "a/b"}, {"mid", {1, 2.5, true, nullptr}}, {"n", 2.0}};
    EXPECT_EQ(tl::writeJson(value), R"({"alpha":"a/b","mid":[1,2.5,true,null],"n":2,"zeta":0.1})");
    EXPECT_EQ(tl::writeJson(value, {-1, true}), R"({"alpha":"a\/b","mid":[1,2.5,true,null],"n":2,"zeta":0.1})");
    EXPECT_EQ(tl::writeJson(nlohmann::json{{"k", {{"x", 1}}}}, {2}), "{\n  \"k\": {\n    \"x\": 1\n  }\n}");
    EXPECT_EQ(tl::writeJson(nlohmann::json("line\nbreak\x01")), R"("line\nbreak\u0001")");
}

TEST(NumberText, IgnoresTheLocaleAndRoundTrips) {
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // a comma locale where one is installed
    EXPECT_EQ(tl::shortestNumberText(2.3), "2.3");
    EXPECT_EQ(tl::fixedNumberText(2.25, 1), "2.2");
    EXPECT_EQ(tl::parseDouble("1.5"), 1.5);
    EXPECT_FALSE(tl::parseDouble("1,5"));
    EXPECT_FALSE(tl::parseInteger("12x"));
    EXPECT_EQ(tl::parseDouble(tl::shortestNumberText(0.1 + 0.2)), 0.1 + 0.2);
    std::setlocale(LC_ALL, "C");
}
