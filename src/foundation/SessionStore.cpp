#include "foundation/SessionStore.h"

#include <fcntl.h>
#include <unistd.h>

#include "foundation/ProgramFolders.h"
#include "platform/DateText.h"
#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/FolderWatcher.h"
#include "platform/JsonWriter.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr size_t kRecentCaptures = 8;

std::optional<std::string> optionalText(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw Error(std::string("The capture's \"") + key + "\" is not text");
    return found->get<std::string>();
}

// Every line break (CR, LF, CRLF, VT, FF, NEL, U+2028, U+2029) becomes one space, so caller text
// stays on the entry's own line and cannot start entries of its own.
std::string onOneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r') {
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
            out += ' ';
        } else if (c == '\n' || c == '\v' || c == '\f') {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            out += ' ';
            ++i;
        } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            out += ' ';
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Appends to an existing file: one open, one write at the end, close. False on any failure.
bool appendToFile(const fs::path& file, const std::string& bytes) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return false;
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    return written == bytes.size() && closed;
}

}  // namespace

void to_json(json& out, const SessionCapture& capture) {
    out = json{{"path", capture.path}, {"at", iso8601Text(capture.at)}};
    if (capture.tool) out["tool"] = *capture.tool;
    if (capture.toolArgs) out["toolArgs"] = *capture.toolArgs;
    if (capture.assemblyTitle) out["assemblyTitle"] = *capture.assemblyTitle;
}

void from_json(const json& in, SessionCapture& capture) {
    if (!in.is_object()) throw Error("A capture is not an object");
    const auto path = in.find("path");
    const auto at = in.find("at");
    if (path == in.end() || !path->is_string()) throw Error("A capture has no path");
    if (at == in.end() || !at->is_string()) throw Error("A capture has no date");
    const auto when = parseIso8601(at->get<std::string>());
    if (!when) throw Error("A capture's date is not an ISO 8601 date");
    capture.path = path->get<std::string>();
    capture.at = *when;
    capture.tool = optionalText(in, "tool");
    capture.toolArgs = optionalText(in, "toolArgs");
    capture.assemblyTitle = optionalText(in, "assemblyTitle");
}

SessionStore& SessionStore::shared() {
    static auto* store = new SessionStore;  // kept for the life of the process
    return *store;
}

SessionStore::SessionStore() : startedAt_(now()) {}

SessionStore::~SessionStore() {
    if (settleTimer_) settleTimer_->cancel();
}

void SessionStore::setTracksAssemblySource(std::function<TracksAssembly()> source) {
    tracksAssembly_ = std::move(source);
}

fs::path SessionStore::sessionsRoot() {
    const fs::path root = documentsBase() / "Tonalith/Sessions";
    makeFolders(root);
    return root;
}

fs::path SessionStore::currentFolder() {
    const fs::path folder = testHooksEnabled() ? cachesRoot() / "QA/Sessions/current" : sessionsRoot() / "current";
    makeFolders(folder);
    return folder;
}

fs::path SessionStore::journalURL() {
    const fs::path folder = currentFolder() / "Journal";
    makeFolders(folder);
    return folder / "journal.md";
}

bool SessionStore::appendJournal(const std::string& text, const std::string& author) {
    const std::string stamp = localDateText(now(), "%Y-%m-%d %H:%M");
    const std::string entry = "\n**" + stamp + " \u2014 " + onOneLine(author) + ":** " + onOneLine(text) + "\n";
    const fs::path journal = journalURL();
    std::error_code ec;
    if (fs::exists(fs::symlink_status(journal, ec))) return appendToFile(journal, entry);
    try {
        writeFileAtomically(journal, "# Session Journal\n" + entry);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void SessionStore::saveCaptures() {
    try {
        writeFileAtomically(currentFolder() / "captures.json", writeJson(json(captures_), JsonStyle{.indent = 2}));
    } catch (const std::exception&) {
        // The list in memory stays complete and is written again at the next save.
    }
}

void SessionStore::claim(const std::vector<std::string>& paths, const std::string& tool,
                         const std::optional<std::string>& assembly) {
    for (const auto& path : paths) {
        claimed_[path] = Claim{tool, assembly};
        for (auto& capture : captures_) {
            if (capture.path != path) continue;
            capture.tool = tool;
            if (assembly) capture.assemblyTitle = assembly;
            break;
        }
    }
    saveCaptures();
}

json SessionStore::summary() {
    json byTool = json::object();
    for (const auto& capture : captures_) {
        const std::string key = capture.tool.value_or("unattributed");
        byTool[key] = byTool.value(key, 0) + 1;
    }
    json recent = json::array();
    const size_t first = captures_.size() > kRecentCaptures ? captures_.size() - kRecentCaptures : 0;
    for (size_t i = first; i < captures_.size(); ++i) {
        const auto& capture = captures_[i];
        recent.push_back({{"file", fs::path(capture.path).filename().string()},
                          {"tool", capture.tool.value_or("?")},
                          {"assembly", capture.assemblyTitle.value_or("")}});
    }
    return json{{"captures", captures_.size()},
                {"since", iso8601Text(startedAt_)},
                {"byTool", byTool},
                {"folder", currentFolder().string()},
                {"recent", recent}};
}

void SessionStore::start() {
    if (const auto bytes = readWholeFile(currentFolder() / "captures.json")) {
        // Read but not a list of captures: start empty; the next save replaces the file.
        captures_.clear();
        if (const auto parsed = parseJson(*bytes); parsed && parsed->is_array()) {
            try {
                captures_ = parsed->get<std::vector<SessionCapture>>();
            } catch (const std::exception&) {
                captures_.clear();
            }
        }
    }
    std::error_code ec;
    for (fs::directory_iterator it(recordingsFolder(), ec), end; !ec && it != end; it.increment(ec))
        known_.insert(it->path().filename().string());
    for (const auto& capture : captures_) known_.insert(fs::path(capture.path).filename().string());
    startWatching();
}

void SessionController::startup() {
    syncOnMain([] { SessionStore::shared().start(); });
}

}  // namespace tl
