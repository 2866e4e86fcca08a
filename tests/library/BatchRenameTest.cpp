// Batch rename: the recipe's names as one table, the tempo suffix, and renaming on disk (skips,
// invalid names, names taken before or during the batch, the case-only route).
#include "library/rename/BatchRename.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <limits>

#include "support/TestSupport.h"

namespace tl {
namespace {

namespace fs = std::filesystem;
using CaseOp = BatchRenameSpec::CaseOp;

BatchRenameSpec spec(std::function<void(BatchRenameSpec&)> edit) {
    BatchRenameSpec s;
    edit(s);
    return s;
}

TEST(BatchRenameSpec, NewNamesFollowTheRecipeStepByStep) {
    struct Case {
        const char* name;
        BatchRenameSpec spec;
        std::string file;
        int64_t index;
        std::string expected;
    };
    const Case cases[] = {
        {"the worked example",
         spec([](auto& s) {
             s.findText = "_";
             s.replaceText = "-";
             s.caseOp = CaseOp::uppercase;
             s.prefix = "Drums ";
             s.serialize = true;
         }),
         "Kick_01.wav", 0, "Drums KICK-01 1.wav"},
        {"default recipe keeps the name", {}, "Kick.wav", 3, "Kick.wav"},
        {"base name replaces the base, extension kept", spec([](auto& s) { s.baseName = "Snare"; }), "Kick.wav", 0,
         "Snare.wav"},
        {"find works on the new base name", spec([](auto& s) {
             s.baseName = "a_b";
             s.findText = "_";
         }),
         "x.aif", 0, "ab.aif"},
        {"find is case-sensitive", spec([](auto& s) {
             s.findText = "k";
             s.replaceText = "X";
         }),
         "Kick.wav", 0, "KicX.wav"},
        {"find: occurrences do not overlap", spec([](auto& s) {
             s.findText = "aa";
             s.replaceText = "b";
         }),
         "aaa.wav", 0, "ba.wav"},
        {"find: a decomposed e-acute matches the composed one", spec([](auto& s) {
             s.findText = "e\xCC\x81";
             s.replaceText = "e";
         }),
         "caf\xC3\xA9.wav", 0, "cafe.wav"},
        {"strip removes every listed character", spec([](auto& s) { s.stripCharacters = "_- "; }),
         "Big _Kick-01.wav", 0, "BigKick01.wav"},
        {"strip everything gives the old base back", spec([](auto& s) { s.stripCharacters = "Kick"; }), "Kick.wav",
         0, "Kick.wav"},
        {"strip leaves the extension alone", spec([](auto& s) { s.stripCharacters = "w"; }), "wow.wav", 0,
         "o.wav"},
        {"capitalize words", spec([](auto& s) { s.caseOp = CaseOp::capitalize; }), "big kICK loop.wav", 0,
         "Big Kick Loop.wav"},
        {"lowercase", spec([](auto& s) { s.caseOp = CaseOp::lowercase; }), "KICK.WAV", 0, "kick.WAV"},
        {"uppercase may lengthen a character", spec([](auto& s) { s.caseOp = CaseOp::uppercase; }),
         "stra\xC3\x9F" "e.wav", 0, "STRASSE.wav"},
        {"prefix and suffix are taken as typed", spec([](auto& s) {
             s.caseOp = CaseOp::lowercase;
             s.stripCharacters = "X";
             s.prefix = "X ";
             s.suffix = " X";
         }),
         "KXick.wav", 0, "X kick X.wav"},
        {"serial numbers count from the start", spec([](auto& s) {
             s.serialize = true;
             s.serialStart = 0;
         }),
         "a.wav", 2, "a 2.wav"},
        {"negative serial start", spec([](auto& s) {
             s.serialize = true;
             s.serialStart = -1;
         }),
         "a.wav", 0, "a -1.wav"},
        {"serial number past the 64-bit range stops at its top", spec([](auto& s) {
             s.serialize = true;
             s.serialStart = std::numeric_limits<int64_t>::max();
         }),
         "a.wav", 5, "a 9223372036854775807.wav"},
        {"no extension gets no period", spec([](auto& s) { s.suffix = "!"; }), "README", 0, "README!"},
        {"only the last extension counts", spec([](auto& s) { s.caseOp = CaseOp::uppercase; }), "archive.tar.gz", 0,
         "ARCHIVE.TAR.gz"},
        {"a hidden file's name is all base", spec([](auto& s) { s.prefix = "x"; }), ".hidden", 0, "x.hidden"},
        {"a name emptied by find falls back to the old base", spec([](auto& s) { s.findText = "Kick"; }), "Kick.wav",
         0, "Kick.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.spec.newName(c.file, c.index), c.expected);
    }
}

TEST(BatchRenameSpec, NoOpIgnoresReplaceTextAloneAndCaseOpsReadOnlyTheirRawValues) {
    EXPECT_TRUE(BatchRenameSpec{}.isNoOp());
    EXPECT_TRUE(spec([](auto& s) { s.replaceText = "x"; }).isNoOp());
    EXPECT_TRUE(spec([](auto& s) { s.serialStart = 7; }).isNoOp());
    EXPECT_FALSE(spec([](auto& s) { s.serialize = true; }).isNoOp());
    EXPECT_FALSE(spec([](auto& s) { s.caseOp = CaseOp::lowercase; }).isNoOp());
    EXPECT_FALSE(spec([](auto& s) { s.suffix = " "; }).isNoOp());

    std::vector<std::string> raws;
    for (CaseOp op : BatchRenameSpec::allCaseOps()) raws.push_back(BatchRenameSpec::rawValue(op));
    EXPECT_EQ(raws, (std::vector<std::string>{"No Change", "Capitalize Words", "lowercase", "UPPERCASE"}));
    EXPECT_EQ(BatchRenameSpec::caseOpFromRawValue("UPPERCASE"), CaseOp::uppercase);
    EXPECT_EQ(BatchRenameSpec::caseOpFromRawValue("uppercase"), std::nullopt);
    EXPECT_EQ(BatchRenameSpec::caseOpFromRawValue(""), std::nullopt);
}

TEST(BatchRename, TempoSuffixReplacesOnlyASpacedSuffixThatEndsTheBase) {
    struct Case {
        std::string name;
        double bpm;
        std::string expected;
    };
    const Case cases[] = {
        {"Loop 120bpm.wav", 128.4, "Loop 128bpm.wav"},
        {"Loop 120.5BPM.aif", 99.5, "Loop 100bpm.aif"},
        {"Loop_120bpm.wav", 90, "Loop_120bpm 90bpm.wav"},
        {"Loop 120bpm copy.wav", 100, "Loop 120bpm copy 100bpm.wav"},
        {"Loop", 140.5, "Loop 141bpm"},
        {"Loop 90bpm 120bpm.wav", 60, "Loop 90bpm 60bpm.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nameWithBPMSuffix(c.name, c.bpm), c.expected);
    }
}

struct Folder {
    test::TempFolder temp;
    fs::path file(const std::string& name, const std::string& text = "x") {
        test::writeText(temp / name, text);
        return temp / name;
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(temp.path())) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST(BatchRename, RenamesOnDiskAndReportsEachProblemWithoutStopping) {
    Folder f;
    const fs::path same = f.file("Same.wav");
    const fs::path slashes = f.file("one.wav", "1");
    const fs::path empty = f.file("two.wav", "2");
    const fs::path taken = f.file("three.wav", "3");
    f.file("Taken.wav", "keep");
    const fs::path first = f.file("four.wav", "4");
    const fs::path second = f.file("five.wav", "5");
    const fs::path dot = f.file("six.wav", "6");
    const fs::path root = f.file("seven.wav", "7");

    const BatchRenameResult result = applyBatchRename({
        {same, "Same.wav"},
        {slashes, "a/b:c.wav"},
        {empty, ""},
        {taken, "Taken.wav"},
        {first, "Pair.wav"},
        {second, "PAIR.wav"},
        {dot, ".."},
        {root, "/"},
    });

    using Renamed = std::vector<std::pair<fs::path, fs::path>>;
    EXPECT_EQ(result.renamed, (Renamed{{slashes, f.temp / "a-b-c.wav"}, {first, f.temp / "Pair.wav"},
                                       {root, f.temp / "-"}}));
    using Failures = std::vector<std::pair<fs::path, std::string>>;
    EXPECT_EQ(result.failures, (Failures{{empty, "\"\" is not a valid name"},
                                         {taken, "\"Taken.wav\" already exists"},
                                         {second, "\"PAIR.wav\" already exists"},
                                         {dot, "\"..\" is not a valid name"}}));
    EXPECT_EQ(test::readText(f.temp / "Taken.wav"), "keep");
    EXPECT_EQ(test::readText(f.temp / "a-b-c.wav"), "1");
    EXPECT_EQ(test::readText(f.temp / "five.wav"), "5");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"-", "Pair.wav", "Same.wav", "Taken.wav", "a-b-c.wav", "five.wav",
                                                   "six.wav", "three.wav", "two.wav"}));
}

TEST(BatchRename, RunsAgainstTheDiskAsItIsAtEachEntry) {
    Folder f;
    const fs::path a = f.file("a.wav", "a");
    const fs::path b = f.file("b.wav", "b");
    // a wants b's name, which b only gives up later: a fails; b then moves on.
    const BatchRenameResult result = applyBatchRename({{a, "b.wav"}, {b, "c.wav"}});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].second, "\"b.wav\" already exists");
    EXPECT_EQ(result.renamed, (std::vector<std::pair<fs::path, fs::path>>{{b, f.temp / "c.wav"}}));

    EXPECT_TRUE(applyBatchRename({}).renamed.empty());
    EXPECT_TRUE(applyBatchRename({}).failures.empty());
}

TEST(BatchRename, NeverReplacesWhatSitsAtTheTargetEvenALinkToNothing) {
    Folder f;
    const fs::path a = f.file("a.wav", "a");
    fs::create_symlink(f.temp / "nowhere", f.temp / "b.wav");
    const BatchRenameResult result = applyBatchRename({{a, "b.wav"}});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].second, "\"b.wav\" already exists");
    EXPECT_TRUE(fs::is_symlink(f.temp / "b.wav"));
    EXPECT_EQ(test::readText(a), "a");
}

TEST(BatchRename, CaseOnlyRenameOfTheSameFileGoesThroughATemporaryName) {
    // Two names of one file stand in for a volume that ignores case: the second move finds the
    // target taken, so the file comes back under its old name and nothing is left behind.
    Folder f;
    const fs::path kick = f.file("Kick.wav", "k");
    ASSERT_EQ(::link(kick.c_str(), (f.temp / "kick.wav").c_str()), 0);
    ASSERT_TRUE(isSameFile(kick, f.temp / "kick.wav"));
    const BatchRenameResult result = applyBatchRename({{kick, "kick.wav"}});
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].second, "\"kick.wav\" already exists");
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Kick.wav", "kick.wav"}));

    // On this case-respecting volume a different file of that spelling blocks the rename; with
    // none there the file simply takes the new spelling.
    Folder g;
    const fs::path other = g.file("Snare.wav", "s");
    g.file("snare.wav", "other");
    EXPECT_EQ(applyBatchRename({{other, "snare.wav"}}).failures.size(), 1u);
    const fs::path hat = g.file("Hat.wav", "h");
    const BatchRenameResult renamed = applyBatchRename({{hat, "HAT.wav"}});
    EXPECT_EQ(renamed.renamed, (std::vector<std::pair<fs::path, fs::path>>{{hat, g.temp / "HAT.wav"}}));
    EXPECT_EQ(test::readText(g.temp / "HAT.wav"), "h");
}

TEST(BatchRename, BatchRenamePairsEachFileWithItsPositionAndSameFileNeedsBothFiles) {
    Folder f;
    const std::vector<fs::path> files{f.file("x.wav"), f.file("y.wav"), f.file("z.wav")};
    const BatchRenameResult result = batchRename(files, spec([](auto& s) {
                                                     s.serialize = true;
                                                     s.serialStart = 0;
                                                 }));
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(f.names(), (std::vector<std::string>{"x 0.wav", "y 1.wav", "z 2.wav"}));
    EXPECT_FALSE(isSameFile(f.temp / "x 0.wav", f.temp / "missing.wav"));
    EXPECT_FALSE(isSameFile(f.temp / "x 0.wav", f.temp / "y 1.wav"));
}

}  // namespace
}  // namespace tl
