#include <gtest/gtest.h>

#include "ui/shell/PluginCrashNotice.h"

namespace tl {
namespace {

TEST(PluginCrashNotice, OneNameIsInTheMessageAndNotRepeatedBelow) {
    const auto text = pluginCrashNoticeText({"mda Delay"});
    EXPECT_EQ(text.message, "mda Delay closed Tonalith last time");
    EXPECT_EQ(text.informativeText.rfind("It was loading when Tonalith quit unexpectedly. It will now run in a "
                                         "separate process",
                                         0),
              0u);
    EXPECT_EQ(text.informativeText.find("mda Delay"), std::string::npos);
}

TEST(PluginCrashNotice, SeveralNamesAreJoinedInTheInformativeText) {
    const auto text = pluginCrashNoticeText({"A", "B"});
    EXPECT_EQ(text.message, "These plug-ins closed Tonalith last time");
    EXPECT_EQ(text.informativeText.rfind("A, B \u2014 they were loading when Tonalith quit unexpectedly. They will "
                                         "now run",
                                         0),
              0u);
    EXPECT_NE(text.informativeText.find("The next Tonalith update tries it the usual way again."), std::string::npos);
}

}  // namespace
}  // namespace tl
