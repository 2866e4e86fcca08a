// The Help menu's addresses: built from what the build names, and nothing from what is not an
// address (so no text can smuggle a second recipient or header into the mail).
#include <gtest/gtest.h>

#include <QUrl>

#include "app/MakerAddresses.h"

namespace tl {
namespace {

std::string text(const std::optional<QUrl>& url) { return url ? url->toString().toStdString() : "(none)"; }

TEST(MakerAddresses, BuildsThePagesAndTheMailOnlyFromRealAddresses) {
    struct Case { MakerAddresses given; std::string promise, support, mail; };
    const Case cases[] = {
        {{"https://maker.example", "https://help.example/tonalith", "sounds@maker.example"},
         "https://maker.example/promise/?src=app", "https://help.example/tonalith",
         "mailto:?to=sounds@maker.example&subject=Tonalith"},
        {{"https://maker.example/base/", "", ""}, "https://maker.example/base/promise/?src=app", "(none)", "(none)"},
        {{"", "ftp://help.example", "a@b@c"}, "(none)", "(none)", "(none)"},
        {{"maker.example", "https://", "x@y.example?cc=other@z.example"}, "(none)", "(none)", "(none)"},
        {{"javascript:alert(1)", "file:///etc/passwd", "x@y.example,other@z.example"}, "(none)", "(none)", "(none)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given.website + " | " + c.given.supportSite + " | " + c.given.soundsEmail);
        EXPECT_EQ(text(c.given.promisePage()), c.promise);
        EXPECT_EQ(text(c.given.supportPage()), c.support);
        EXPECT_EQ(text(c.given.soundsMail()), c.mail);
    }
}

}  // namespace
}  // namespace tl
