#include "foundation/FinderSelectionHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "platform/Error.h"
#include "platform/Folders.h"
#include "support/TestSupport.h"

namespace tl {
namespace {
namespace fs = std::filesystem;
using Status = FinderSelectionHelper::LoginItemStatus;
using test::TempFolder;

void writeProgram(const fs::path& path, const std::string& script) {
    test::writeText(path, "#!/bin/sh\n" + script);
    ::chmod(path.c_str(), 0755);
}

// A fake companion on a private PATH.
struct InstalledCompanion {
    TempFolder folder;
    test::ScopedEnv path;
    explicit InstalledCompanion(const std::string& script = "exit 0\n") : path("PATH", folder.path().c_str()) {
        writeProgram(folder / "tonalith-finder", script);
    }
};

TEST(FinderSelectionHelper, FindsTheCompanionBesideTheProgramBeforeThePath) {
    InstalledCompanion onPath;
    TempFolder programFolder;
    EXPECT_EQ(FinderSelectionHelper::companionPath(programFolder.path()), onPath.folder / "tonalith-finder");
    writeProgram(programFolder / "tonalith-finder", "exit 0\n");
    EXPECT_EQ(FinderSelectionHelper::companionPath(programFolder.path()), programFolder / "tonalith-finder");

    test::ScopedEnv emptyPath("PATH", "/nonexistent");
    EXPECT_FALSE(FinderSelectionHelper::companionIsPresent());
}

TEST(FinderSelectionHelper, OpensTheCompanionAndSaysSoWhenItIsMissing) {
    {
        test::ScopedEnv emptyPath("PATH", "/nonexistent");
        try {
            FinderSelectionHelper::openCompanion();
            FAIL() << "opening a missing companion succeeded";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("Tonalith Finder is not installed"), std::string::npos);
        }
    }
    TempFolder out;
    InstalledCompanion companion(": > '" + (out / "started").string() + "'\n");
    FinderSelectionHelper::openCompanion();
    for (int i = 0; i < 200 && !fs::exists(out / "started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(out / "started"));
}

TEST(FinderSelectionHelper, ToggleRegistersThenUnregistersTheAutostartEntry) {
    InstalledCompanion companion;
    const fs::path entry = folders::autostart() / "com.quorlaudio.tonalith.finder.desktop";
    EXPECT_EQ(FinderSelectionHelper::loginItemFile(), entry);
    EXPECT_EQ(FinderSelectionHelper::loginItemStatus(), Status::notRegistered);

    FinderSelectionHelper::toggleLogin();
    EXPECT_EQ(FinderSelectionHelper::loginItemStatus(), Status::enabled);
    const std::string text = test::readText(entry);
    EXPECT_NE(text.find("Exec=\"" + (companion.folder / "tonalith-finder").string() + "\"\n"), std::string::npos) << text;

    FinderSelectionHelper::toggleLogin();
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(FinderSelectionHelper::loginItemStatus(), Status::notRegistered);
    EXPECT_NO_THROW(FinderSelectionHelper::unregisterLoginItem());
}

TEST(FinderSelectionHelper, AnEntryTheDesktopSwitchedOffCountsAsOffAndIsRegisteredAgain) {
    InstalledCompanion companion;
    const auto entry = FinderSelectionHelper::loginItemFile();
    for (const char* off : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        SCOPED_TRACE(off);
        test::writeText(entry, "[Desktop Entry]\nType=Application\nExec=tonalith-finder\n" + std::string(off) + "\n");
        EXPECT_EQ(FinderSelectionHelper::loginItemStatus(), Status::notRegistered);
        FinderSelectionHelper::toggleLogin();
        EXPECT_EQ(FinderSelectionHelper::loginItemStatus(), Status::enabled);
    }
    // The same keys in another group do not count.
    test::writeText(entry, "[Desktop Entry]\nExec=x\n[Desktop Action Quit]\nHidden=true\n");
    EXPECT_EQ(FinderSelectionHelper::loginItemStatus(), Status::enabled);
}

TEST(FinderSelectionHelper, ExecLinesQuoteEveryPathSafely) {
    struct Case { const char* path; const char* exec; };
    const Case cases[] = {
        {"/opt/tonalith/tonalith-finder", "Exec=\"/opt/tonalith/tonalith-finder\""},
        {"/home/ada/My Apps/tonalith-finder", "Exec=\"/home/ada/My Apps/tonalith-finder\""},
        {"/home/ada/$HOME \"x\"/a`b`", "Exec=\"/home/ada/\\\\$HOME \\\\\"x\\\\\"/a\\\\`b\\\\`\""},
        {"/opt/100%/back\\slash", "Exec=\"/opt/100%%/back\\\\\\\\slash\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string entry = FinderSelectionHelper::desktopEntry(c.path);
        EXPECT_NE(entry.find(std::string(c.exec) + "\n"), std::string::npos) << entry;
    }
}

TEST(FinderSelectionHelper, RefusalsAreErrorsForThePerson) {
    {
        test::ScopedEnv emptyPath("PATH", "/nonexistent");
        EXPECT_THROW(FinderSelectionHelper::registerLoginItem(), Error);
        EXPECT_FALSE(fs::exists(FinderSelectionHelper::loginItemFile()));
    }
    InstalledCompanion companion;
    // Something that is not a file stands where the entry goes.
    fs::create_directories(FinderSelectionHelper::loginItemFile() / "inside");
    EXPECT_THROW(FinderSelectionHelper::unregisterLoginItem(), FileError);
    fs::remove_all(folders::autostart());
    test::writeText(folders::autostart(), "a file where the folder belongs");
    EXPECT_THROW(FinderSelectionHelper::registerLoginItem(), FileError);
}

}  // namespace
}  // namespace tl
