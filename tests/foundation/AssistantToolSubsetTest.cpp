#include "foundation/AssistantToolSubset.h"

#include <gtest/gtest.h>

namespace tl {
namespace {

std::string repeated(const std::string& unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) out += unit;
    return out;
}

// A sentence of exactly `length` characters (ASCII), ending in a full stop.
std::string sentence(size_t length) { return repeated("a", length - 1) + "."; }

MCPTool tool(std::string name, std::string description, nlohmann::json schema = nlohmann::json::object()) {
    return MCPTool{std::move(name), std::move(description), std::move(schema), nullptr};
}

TEST(AssistantToolSubset, KeepsNamedToolsThatAreNotTestHooksInCatalogueOrder) {
    const std::vector<MCPTool> catalogue = {
        tool("play", "Plays a sound."),
        tool("history", "Lists the agent history."),
        tool("help", "TEST HOOK: resets the help index."),
        tool("status", "test hook lower case is a normal description."),
        tool("analyze", "Analyses a file."),
    };
    const auto subset = assistantToolSubset(catalogue);
    ASSERT_EQ(subset.size(), 3u);
    EXPECT_EQ(subset[0].name, "play");
    EXPECT_EQ(subset[1].name, "status");
    EXPECT_EQ(subset[2].name, "analyze");
    EXPECT_EQ(assistantToolNames().size(), 168u);
}

TEST(AssistantToolSubset, ClipsDescriptionsTo200AndPropertyDescriptionsTo70) {
    const std::string longProperty = repeated("word ", 30);  // 150 characters
    const nlohmann::json schema = {
        {"type", "object"},
        {"required", {"path"}},
        {"properties",
         {{"path", {{"type", "string"}, {"description", longProperty}}},
          {"flag", true},
          {"count", {{"type", "integer"}, {"description", 7}}}}},
    };
    const auto subset = assistantToolSubset({tool("play", repeated("x", 300), schema)});
    ASSERT_EQ(subset.size(), 1u);
    EXPECT_EQ(subset[0].description, repeated("x", 200) + "\u2026");

    nlohmann::json expected = schema;
    expected["properties"]["path"]["description"] = repeated("word ", 13) + "word\u2026";
    EXPECT_EQ(subset[0].inputSchema, expected);

    const nlohmann::json json = subset[0];
    EXPECT_EQ(json.at("name"), "play");
    EXPECT_EQ(json.at("inputSchema"), expected);
}

TEST(AssistantToolSubset, SchemaWithoutPropertiesDictionaryIsUnchanged) {
    const nlohmann::json cases[] = {
        {{"type", "object"}},
        {{"type", "object"}, {"properties", {1, 2}}},
        true,
    };
    for (const auto& schema : cases) EXPECT_EQ(clipPropertyDescriptions(schema, 70), schema);
}

TEST(ClipDescription, GathersWholeSentencesOrCutsAtAWord) {
    const std::string s30 = sentence(30);
    const std::string s20 = sentence(20);
    const std::string s45 = sentence(45);
    const std::string longSentence = repeated("abcdefghi ", 25).substr(0, 249) + ".";  // 250 characters
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"short text only loses line breaks and outer blanks", " \tPlays\na sound\t ", "Plays a sound"},
        {"two short sentences under the limit stay whole", "One. Two.", "One. Two."},
        {"gathering stops once 40 characters are in hand", s30 + " " + s20 + " Third one.",
         s30 + " " + s20},
        {"a long first sentence stands alone", s45 + " Second. Third.", s45},
        {"decimal point does not end a sentence",
         "Raises the gain by 3.5 dB on every quieter input. Then more.",
         "Raises the gain by 3.5 dB on every quieter input."},
        {"a tab after a mark does not end a sentence",
         "Wait!\tStill the first sentence, long enough now? Next. Last.",
         "Wait!\tStill the first sentence, long enough now?"},
        {"line breaks become spaces before sentences are found",
         "Loads a kit.\nThen plays the pattern it names, twice over.\nThen stops.",
         "Loads a kit. Then plays the pattern it names, twice over."},
        {"single sentence over the limit is cut before its last space", longSentence,
         repeated("abcdefghi ", 19) + "abcdefghi\u2026"},
        {"no marks and no spaces cut at exactly the limit", repeated("x", 300), repeated("x", 200) + "\u2026"},
        {"text of exactly the limit without a full stop and space stays", repeated("y", 200),
         repeated("y", 200)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clipDescription(c.text, 200), c.expected);
    }
}

TEST(ClipDescription, CountsCharactersAsReadersSeeThemAndNeverSplitsOne) {
    struct Case {
        const char* name;
        std::string character;
    };
    const Case cases[] = {
        {"two-byte letter", "\u00e9"},
        {"letter with combining accent", "e\u0301"},
        {"flag of two regional indicators", "\U0001F1E9\U0001F1EA"},
        {"four-byte symbol", "\U0001D11E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clipDescription(repeated(c.character, 70), 70), repeated(c.character, 70));
        EXPECT_EQ(clipDescription(repeated(c.character, 71), 70), repeated(c.character, 70) + "\u2026");
    }
}

}  // namespace
}  // namespace tl
