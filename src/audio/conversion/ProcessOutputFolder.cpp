#include "audio/conversion/ProcessOutputFolder.h"

#include <QStandardPaths>
#include <QUrl>
#include <system_error>

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "platform/Folders.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

std::optional<fs::path> storedFolder() {
    const auto text = Defaults::standard().stringValue("processOutputFolder");
    if (!text || text->empty()) return std::nullopt;
    const QUrl url(QString::fromStdString(*text));
    if (url.isLocalFile()) return fs::path(url.toLocalFile().toStdString());
    if (fs::path(*text).is_absolute()) return fs::path(*text);
    return std::nullopt;
}

}  // namespace

fs::path processOutputFolder() {
    if (testHooksEnabled()) return recordingsFolder().parent_path() / "Processed";
    if (auto stored = storedFolder()) return *stored;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    const fs::path musicFolder = music.isEmpty() ? folders::home() / "Music" : fs::path(music.toStdString());
    return musicFolder / "Tonalith Processed";
}

fs::path freeOutputName(const fs::path& folder, const fs::path& source, const std::string& tag, const std::string& extension) {
    const std::string base = source.stem().string() + "_" + tag;
    const std::string suffix = extension.empty() ? std::string() : "." + extension;
    std::error_code ec;
    fs::path candidate = folder / (base + suffix);
    for (int k = 2; fs::exists(fs::symlink_status(candidate, ec)); ++k)
        candidate = folder / (base + " " + std::to_string(k) + suffix);
    return candidate;
}

fs::path processOutputFolderURL(const fs::path& source, const std::string& tag, const std::optional<std::string>& extension) {
    const bool besideSource = !testHooksEnabled() && Defaults::standard().boolValue("processOutputUseSourceFolder", false);
    const fs::path folder = besideSource ? source.parent_path() : processOutputFolder();
    std::string ext = extension.value_or(source.extension().string());
    if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
    return freeOutputName(folder, source, tag, ext);
}

}  // namespace tl
