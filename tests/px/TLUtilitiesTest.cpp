#include "px/TLUtilities.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/ExtendedAttributes.h"
#include "support/TestSupport.h"

using namespace px;
namespace fs = std::filesystem;

TEST(TLUtilities, AutoSerializeNameFindsTheFirstFreeNumber)
{
    tl::test::TempFolder folder;
    const std::string pad = (folder / "Pad.aif").string();
    EXPECT_EQ(TLUtilities::autoSerializeName(pad, false), pad);
    EXPECT_EQ(TLUtilities::autoSerializeName(pad, true), (folder / "Pad 0001.aif").string());

    const std::string kick = (folder / "Kick.wav").string();
    tl::test::writeText(kick, "");
    EXPECT_EQ(TLUtilities::autoSerializeName(kick, false), (folder / "Kick 0001.wav").string());
    tl::test::writeText(folder / "Kick 0001.wav", "");
    EXPECT_EQ(TLUtilities::autoSerializeName(kick, false), (folder / "Kick 0002.wav").string());
    EXPECT_EQ(TLUtilities::autoSerializeName(kick, true), (folder / "Kick 0002.wav").string());

    const std::string bare = (folder / "Loop").string();
    EXPECT_EQ(TLUtilities::autoSerializeName(bare, true), (folder / "Loop 0001").string());
    EXPECT_EQ(TLUtilities::autoSerializeName("", true), "");
}

TEST(TLUtilities, TypeAndCreatorCodesRoundTrip)
{
    tl::test::TempFolder folder;
    const fs::path file = folder / "Snare.aif";
    tl::test::writeText(file, "FORM");
    if (!tl::ExtendedAttributes::supportsUserAttributes(file))
        GTEST_SKIP() << "the temporary folder keeps no user attributes";
    EXPECT_EQ(TLUtilities::getFileType(file.string()), 0u);
    EXPECT_EQ(TLUtilities::setTypeCreatorToFormat(file.string(), 0x41494646), 0);  // "AIFF"
    EXPECT_EQ(TLUtilities::getFileType(file.string()), 0x41494646u);
    const auto codes = TLUtilities::fileTypeAndCreator(file.string());
    EXPECT_EQ(codes.creator, 0x51524C44u);  // "QRLD"
    const auto info = tl::ExtendedAttributes::value(file, TLUtilities::finderInfoAttribute);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->size(), 32u);
    EXPECT_EQ(info->substr(0, 8), "AIFFQRLD");

    const std::string missing = (folder / "missing.aif").string();
    EXPECT_EQ(TLUtilities::setTypeCreatorToFormat(missing, 0x41494646), -43);
    EXPECT_EQ(TLUtilities::getFileType(missing), static_cast<uint32_t>(-50));
}

TEST(TLUtilities, FileHasTagComparesInMachineOrder)
{
    tl::test::TempFolder folder;
    const fs::path file = folder / "a.wav";
    tl::test::writeText(file, std::string("RIFF\x04\0\0\0WAVE", 12));
    uint32_t wave = 0;
    std::memcpy(&wave, "WAVE", 4);
    EXPECT_TRUE(TLUtilities::fileHasTag(file.string(), wave, 8));
    EXPECT_FALSE(TLUtilities::fileHasTag(file.string(), wave, 0));
    EXPECT_FALSE(TLUtilities::fileHasTag(file.string(), wave, 10));  // fewer than four bytes left
    EXPECT_FALSE(TLUtilities::fileHasTag((folder / "none").string(), wave, 8));
}

TEST(TLUtilities, SmallTextAndNumberHelpers)
{
    EXPECT_FLOAT_EQ(TLUtilities::mapRange(5, 0, 10), 0.5f);
    EXPECT_FLOAT_EQ(TLUtilities::mapRange(-1, -3, 1), 0.5f);
    EXPECT_EQ(TLUtilities::escapeSpacesWithSlashes("My Sounds/Kick 1.wav"), "My\\ Sounds/Kick\\ 1.wav");
    EXPECT_EQ(TLUtilities::getITunesLibrary(),
              (tl::test::testHome() / "Music/iTunes/iTunes Music Library.xml").string());
    EXPECT_EQ(TLUtilities::getDesktop(), (tl::test::testHome() / "Desktop").string());
}
