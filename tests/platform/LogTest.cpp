#include <gtest/gtest.h>

#include "platform/Log.h"

using namespace tl;

TEST(Log, EveryLineStaysOneLineWithControlCharactersEscaped) {
    struct Case {
        const char* name;
        std::string message;
        std::string written;
    };
    const Case cases[] = {
        {"line break in a file name", "cannot read /s/kick\nsnare.wav", "cannot read /s/kick\\nsnare.wav"},
        {"carriage return and tab", "a\rb\tc", "a\\rb\\tc"},
        {"terminal escape and delete", std::string("x\x1b[2Jy\x7f"), "x\\x1b[2Jy\\x7f"},
        {"C1 next-line control", "a\u0085b", "a\\u0085b"},
        {"ordinary text is untouched", "caf\u00E9 \u201Cq\u201D \\n", "caf\u00E9 \u201Cq\u201D \\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        log("Scan", c.message);
        logLine("Tonalith: " + c.message);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "[Scan] " + c.written + "\nTonalith: " + c.written + "\n");
        testing::internal::CaptureStdout();
        printLine(c.message);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.written + "\n");
    }
}
