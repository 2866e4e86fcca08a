#include "ml/ModelCache.h"

#include <sys/stat.h>

#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/JsonWriter.h"
#include "platform/ModificationTime.h"
#include "platform/NumberText.h"
#include "platform/WriterTemporaries.h"

namespace tl::ml {
namespace fs = std::filesystem;

std::string memberSignature(const fs::path& member) {
    struct stat st {};
    if (::stat(member.c_str(), &st) != 0) return "-1@-1.0";
    auto seconds = modificationSeconds(member);
    std::string time = seconds ? pointedNumberText(*seconds) : std::string("-1.0");
    return std::to_string(int64_t(st.st_size)) + "@" + time;
}

std::string packageFingerprint(const fs::path& package) {
    const fs::path absolute = fs::absolute(package);
    return absolute.string() + "|" + memberSignature(absolute / packageManifestMember) + "|" +
           memberSignature(absolute / packageModelMember) + "|" +
           memberSignature(absolute / packageWeightsMember);
}

HeldTemporary compileModel(const fs::path& package, const fs::path& near) {
    const std::string what = "The model package " + package.filename().string() + " could not be compiled: ";
    try {
        std::error_code ec;
        if (!fs::is_directory(package, ec)) throw Error("it is not a folder.");
        auto manifest = readWholeFile(package / packageManifestMember, 1 << 20);
        if (!manifest) throw Error("it has no " + std::string(packageManifestMember) + ".");
        auto parsed = parseJson(*manifest);
        if (!parsed || !parsed->is_object()) throw Error(std::string(packageManifestMember) + " is not a JSON object.");
        auto metadata = readMetadataFile(package / packageModelMember);
        // A network without parameters needs no weights member.
        TensorMap weights;
        if (fs::exists(package / packageWeightsMember, ec)) weights = readWeightsFile(package / packageWeightsMember);
        auto checked = Model::make(weights, metadata);  // every layer and shape checked here

        HeldTemporary held;
        const fs::path out = writerTemporaryBeside(near);
        if (HeldTemporary::tryCreate(out, HeldTemporary::Kind::folder, 0777, held) != 0)
            throw Error("the folder " + out.string() + " could not be made.");
        try {
            writeFileAtomically(out / compiledWeightsName, serializeWeights(weights));
            writeFileAtomically(out / compiledMetadataName, writeJson(metadataJson(checked->metadata())));
        } catch (...) {
            fs::remove_all(out, ec);
            throw;
        }
        return held;
    } catch (const Error& e) {
        throw Error(what + e.message());
    }
}

std::shared_ptr<const Model> compileAndCacheModel(const fs::path& package, const std::string& name,
                                                  const fs::path& cacheFolder) {
    makeFolders(cacheFolder);  // a failure shows itself at the move or the load
    const fs::path compiled = cacheFolder / (name + ".mlmodelc");
    const fs::path marker = cacheFolder / (name + ".mlmodelc.source");
    const std::string fingerprint = packageFingerprint(package);
    std::error_code ec;
    auto stored = readWholeFile(marker, 1 << 20);
    const bool cached = stored && *stored == fingerprint && fs::exists(compiled, ec);
    if (!cached) {
        const HeldTemporary held = compileModel(package, compiled);
        const fs::path& fresh = held.path();
        fs::remove(marker, ec);
        fs::remove_all(compiled, ec);
        fs::rename(fresh, compiled, ec);
        if (ec) {
            std::error_code ignored;
            fs::remove_all(fresh, ignored);
            throw Error("The compiled model could not be moved to " + compiled.string() + ": " + ec.message() + ".");
        }
        try {
            writeFileAtomically(marker, fingerprint);
        } catch (const std::exception&) {
            // Without a marker the next call compiles again, which is all a lost marker costs.
        }
    }
    return Model::loadCompiled(compiled, ModelConfiguration{ComputeUnits::cpuOnly});
}

}  // namespace tl::ml
