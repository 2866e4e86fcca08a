#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fcntl.h>

#include <functional>

#include "ModelTestSupport.h"
#include "ml/ModelCache.h"
#include "platform/Error.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

using namespace tl::ml;
namespace fs = std::filesystem;

namespace {

void makePackage(const fs::path& package, bool withWeights = true) {
    fs::create_directories(package / "Data/com.apple.CoreML/weights");
    tl::test::writeText(package / packageManifestMember, R"({"fileFormatVersion": "1.0.0"})");
    tl::test::writeText(package / packageModelMember, tl::writeJson(tl::ml::test::tinyMetadata()));
    if (withWeights) tl::test::writeText(package / packageWeightsMember, serializeWeights(tl::ml::test::tinyWeights()));
}

void setModificationTime(const fs::path& path, long seconds, long nanos = 0) {
    timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file dropped into the compiled folder survives exactly as long as no recompile replaces it.
struct Cache {
    fs::path folder;
    fs::path compiled() const { return folder / "TonalithCLAP.mlmodelc"; }
    fs::path marker() const { return folder / "TonalithCLAP.mlmodelc.source"; }
    void plant() const { tl::test::writeText(compiled() / "planted", "x"); }
    bool recompiled() const { return !fs::exists(compiled() / "planted"); }
};

}  // namespace

TEST(ModelCache, SignsMembersBySizeAndModificationTime) {
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "a", "12345");
    setModificationTime(folder / "a", 1700000000);
    EXPECT_EQ(memberSignature(folder / "a"), "5@1700000000.0");
    setModificationTime(folder / "a", 1700000000, 250000000);
    EXPECT_EQ(memberSignature(folder / "a"), "5@1700000000.25");
    EXPECT_EQ(memberSignature(folder / "missing"), "-1@-1.0");

    makePackage(folder / "P.mlpackage", /*withWeights*/ false);
    const std::string fp = packageFingerprint(folder / "P.mlpackage");
    EXPECT_EQ(fp.rfind((folder / "P.mlpackage").string() + "|", 0), 0u) << fp;
    EXPECT_EQ(fp.substr(fp.size() - 8), "|-1@-1.0");
}

TEST(ModelCache, CompilesOnceAndReusesTheCacheWhileThePackageIsUnchanged) {
    tl::test::TempFolder folder;
    const fs::path package = folder / "TonalithCLAP.mlpackage";
    makePackage(package);
    Cache cache{folder / "Models" / "nested"};

    auto model = compileAndCacheModel(package, "TonalithCLAP", cache.folder);
    EXPECT_EQ(model->configuration().computeUnits, ComputeUnits::cpuOnly);
    EXPECT_EQ(model->categories().size(), 2u);
    EXPECT_EQ(tl::test::readText(cache.marker()), packageFingerprint(package));
    cache.plant();
    compileAndCacheModel(package, "TonalithCLAP", cache.folder);
    EXPECT_FALSE(cache.recompiled());
    // Only the compiled model and its marker are left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.folder), fs::directory_iterator()), 2);

    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"manifest touched", [&] { setModificationTime(package / packageManifestMember, 1600000000); }},
        {"model member touched", [&] { setModificationTime(package / packageModelMember, 1600000000); }},
        {"weights touched", [&] { setModificationTime(package / packageWeightsMember, 1600000000); }},
        {"marker with a line end", [&] { tl::test::writeText(cache.marker(), packageFingerprint(package) + "\n"); }},
        {"marker missing", [&] { fs::remove(cache.marker()); }},
        {"compiled folder deleted", [&] { fs::remove_all(cache.compiled()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(cache.compiled());
        cache.plant();
        c.change();
        compileAndCacheModel(package, "TonalithCLAP", cache.folder);
        EXPECT_TRUE(cache.recompiled());
        EXPECT_EQ(tl::test::readText(cache.marker()), packageFingerprint(package));
    }

    // The same package at another path is another package.
    cache.plant();
    fs::rename(package, folder / "Moved.mlpackage");
    compileAndCacheModel(folder / "Moved.mlpackage", "TonalithCLAP", cache.folder);
    EXPECT_TRUE(cache.recompiled());
}

TEST(ModelCache, APackageWithoutWeightsCachesWhenItsLayersNeedNone) {
    tl::test::TempFolder folder;
    const fs::path package = folder / "S.mlpackage";
    makePackage(package, /*withWeights*/ false);
    nlohmann::json meta = {{"input", {{"name", "audio"}, {"shape", {2}}}},
                           {"layers", {{{"op", "softmax"}}, {{"op", "output"}, {"name", "logits"}}}}};
    tl::test::writeText(package / packageModelMember, tl::writeJson(meta));
    auto model = compileAndCacheModel(package, "S", folder / "cache");
    const float x[] = {0, 0};
    EXPECT_FLOAT_EQ(model->predict("audio", x).at("logits").values[1], 0.5f);
    const std::string marker = tl::test::readText(folder / "cache" / "S.mlmodelc.source");
    EXPECT_EQ(marker.substr(marker.size() - 8), "|-1@-1.0");
}

TEST(ModelCache, ACompileFailureLeavesEarlierEntriesUntouched) {
    tl::test::TempFolder folder;
    const fs::path package = folder / "TonalithCLAP.mlpackage";
    makePackage(package);
    Cache cache{folder / "Models"};
    compileAndCacheModel(package, "TonalithCLAP", cache.folder);
    cache.plant();
    const std::string marker = tl::test::readText(cache.marker());

    tl::test::writeText(package / packageWeightsMember, "not weights");
    try {
        compileAndCacheModel(package, "TonalithCLAP", cache.folder);
        ADD_FAILURE() << "a damaged package compiled";
    } catch (const tl::Error& e) {
        EXPECT_NE(std::string(e.what()).find("TonalithCLAP.mlpackage could not be compiled"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(cache.recompiled());
    EXPECT_EQ(tl::test::readText(cache.marker()), marker);
    EXPECT_EQ(std::distance(fs::directory_iterator(cache.folder), fs::directory_iterator()), 2);
    EXPECT_THROW(compileAndCacheModel(folder / "Absent.mlpackage", "TonalithCLAP", cache.folder), tl::Error);
}

TEST(ModelCache, ALoadFailureOfTheCachedModelLeavesTheCacheForTheNextTry) {
    tl::test::TempFolder folder;
    const fs::path package = folder / "TonalithCLAP.mlpackage";
    makePackage(package);
    Cache cache{folder / "Models"};
    compileAndCacheModel(package, "TonalithCLAP", cache.folder);
    tl::test::writeText(cache.compiled() / compiledWeightsName, "TLMW damaged");
    EXPECT_THROW(compileAndCacheModel(package, "TonalithCLAP", cache.folder), tl::Error);
    EXPECT_EQ(tl::test::readText(cache.compiled() / compiledWeightsName), "TLMW damaged");
    EXPECT_EQ(tl::test::readText(cache.marker()), packageFingerprint(package));
}
