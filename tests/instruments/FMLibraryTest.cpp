// The user's FM library file: a preset found by its name, nothing for a missing file, preset or
// unreadable file, and a file read again once it has changed.
#include <gtest/gtest.h>

#include <filesystem>

#include "instruments/FMLibrary.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

TEST(FMLibrary, APresetIsFoundByItsNameInTheLibraryFile) {
    test::TempFolder folder;
    const auto file = folder / "library.json";
    test::writeText(file, R"([
        {"name": "Glass Bell", "category": "Bells", "sourceBankPath": "banks/a.syx", "fingerprint": "f1",
         "params": {"algorithm": 5, "feedback": 0.25}},
        {"category": "no name, never found"},
        {"name": "Tube Lantern", "category": "Keys", "sourceBankPath": "", "fingerprint": "f2",
         "params": {"algorithm": 1}, "description": "warm", "rawName": "TUBE LNTRN"}])");
    const auto lantern = FMLibrary::load("Tube Lantern", file);
    ASSERT_TRUE(lantern);
    EXPECT_EQ(lantern->category, "Keys");
    EXPECT_EQ(lantern->description, "warm");
    EXPECT_EQ(lantern->rawName, "TUBE LNTRN");
    const auto bell = FMLibrary::load("Glass Bell", file);
    ASSERT_TRUE(bell);
    EXPECT_EQ(bell->params, (std::map<std::string, double>{{"algorithm", 5}, {"feedback", 0.25}}));
    EXPECT_FALSE(bell->description);

    struct Case { const char* name; const char* preset; std::filesystem::path file; };
    const Case cases[] = {
        {"no such preset", "Nothing", file},
        {"names are exact", "tube lantern", file},
        {"missing file", "Tube Lantern", folder / "none.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(FMLibrary::load(c.preset, c.file));
    }
}

TEST(FMLibrary, AChangedFileIsReadAgainAndABrokenOneGivesNothing) {
    test::TempFolder folder;
    const auto file = folder / "library.json";
    test::writeText(file, R"([{"name": "Old", "params": {}}])");
    ASSERT_TRUE(FMLibrary::load("Old", file));
    test::writeText(file, R"([{"name": "New", "params": {}}])");
    // A later modification time, whatever the file system's clock granularity.
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(2));
    EXPECT_TRUE(FMLibrary::load("New", file));
    EXPECT_FALSE(FMLibrary::load("Old", file));

    test::writeText(file, R"({"name": "New"})");
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(4));
    EXPECT_FALSE(FMLibrary::load("New", file));
}

}  // namespace
}  // namespace tl
