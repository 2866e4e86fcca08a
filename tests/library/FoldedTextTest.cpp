#include <gtest/gtest.h>

#include "library/FoldedText.h"

TEST(FoldedText, ASCIIAndUnicodeTextCompareAlikeIgnoringCase) {
    struct Case { const char* haystack; const char* needle; bool contained; };
    const Case cases[] = {
        {"/Samples/Drums/KICK 01.wav", "kick", true},
        {"/Samples/Drums/KICK 01.wav", "Drums/k", true},
        {"/Samples/Drums/KICK 01.wav", "kicks", false},
        {"abc", "", true},
        {"", "", true},
        {"", "a", false},
        {"/Klänge/ÄRA.wav", "äRa", true},      // non-ASCII on both sides
        {"/Klänge/ÄRA.wav", "klä", true},
        {"Straße", "STRASSE", false},          // one character folds to one: no expansion
        {"kelvin", "\u212Aelvin", true},       // the Kelvin sign folds to an ASCII k
        {"/a/b", "\xC3", false},               // a broken needle matches nothing real
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.haystack) + " / " + c.needle);
        EXPECT_EQ(tl::containsIgnoringCase(c.haystack, c.needle), c.contained);
    }
    EXPECT_EQ(tl::lowercasedText("Drums: KICK"), "drums: kick");
    EXPECT_EQ(tl::lowercasedText("ÄRA Ü"), "ära ü");
}
