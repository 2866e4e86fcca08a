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

TEST(JsonWriter, BytesThatAreNotUtf8BecomeReplacementCharactersAndTheTextStaysValid) {
    struct Case { std::string in; std::string out; };
    const Case cases[] = {
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},               // valid two-byte
        {"\xF0\x9F\x8E\xB5", "\"\xF0\x9F\x8E\xB5\""},      // valid four-byte
        {"bad\xFFname", "\"bad\xEF\xBF\xBDname\""},             // stray byte
        {"cut\xE2\x82", "\"cut\xEF\xBF\xBD\xEF\xBF\xBD\""},          // truncated sequence
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                // overlong "/"
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},     // surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string text = tl::writeJson(nlohmann::json(c.in));
        EXPECT_EQ(text, c.out);
        EXPECT_TRUE(tl::parseJson(text).has_value());
    }
}
