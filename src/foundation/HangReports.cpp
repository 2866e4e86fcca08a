#include "foundation/HangReports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/MainThreadWatchdog.h"
#include "mcp/GraphemeText.h"
#include "platform/DateText.h"
#include "platform/JsonWriter.h"
#include "platform/NumberText.h"
#include "platform/OpenBeneath.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr size_t kHeaderBytes = 300;
constexpr size_t kDigestMainLines = 24;
constexpr size_t kDigestLineCharacters = 160;
constexpr size_t kDigestCharacters = 4000;
constexpr double kToolDays = 14;

const char* const kToolDescription =
    "The app's own hang reports: when the main thread was blocked for over two seconds, the app sampled itself "
    "(the system's sample tool, this process only) into Documents/Tonalith/Bug Reports/hang-<when>.txt and noted "
    "how long it was gone. Newest first, from the last 14 days: file, when, seconds. The newest rides along in a "
    "bug report beside the crash report. `read`: true includes the newest report's first lines.";

// Reports are opened without following links, so a linked hang-*.txt never shows another file.
std::optional<std::string> readPrefix(const fs::path& file, size_t count) {
    const int fd = openBeneath(file.parent_path(), file.filename(), {O_RDONLY});
    if (fd < 0) return std::nullopt;
    std::string bytes(count, '\0');
    size_t got = 0;
    while (got < count) {
        const ssize_t n = ::read(fd, bytes.data() + got, count - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

// The length the header gives: the run of digits and points after "blocked for ".
std::optional<double> headerSeconds(const fs::path& file) {
    const auto head = readPrefix(file, kHeaderBytes);
    if (!head || !isValidUtf8(*head)) return std::nullopt;
    const std::string marker = "blocked for ";
    const size_t at = head->find(marker);
    if (at == std::string::npos) return std::nullopt;
    const size_t start = at + marker.size();
    const size_t end = head->find_first_not_of("0123456789.", start);
    return parseDouble(std::string_view(*head).substr(start, end == std::string::npos ? std::string::npos : end - start));
}

std::string trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const size_t last = line.find_last_not_of(" \t");
    return line.substr(first, last + 1 - first);
}

}  // namespace

bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t extra;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= bytes.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::optional<size_t> sampleMainThreadLine(const std::vector<std::string>& lines) {
    // eu-stack: "PID <pid> - process", and the thread whose id is the process id.
    for (const auto& line : lines) {
        if (!line.starts_with("PID ")) continue;
        const size_t end = line.find_first_not_of("0123456789", 4);
        if (end == 4) continue;
        const std::string heading = "TID " + line.substr(4, end == std::string::npos ? std::string::npos : end - 4) + ":";
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == heading || lines[i] == heading + "\r") return i;
        return std::nullopt;
    }
    // gdb: thread 1 is the one the process started with.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].starts_with("Thread 1 (")) return i;
    return std::nullopt;
}

std::vector<HangEntry> recentHangs(double days) {
    std::vector<HangEntry> entries;
    const fs::path folder = MainThreadWatchdog::hangFolder();
    std::error_code ec;
    const auto at = now();
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with("hang-") || !name.ends_with(".txt")) continue;
        struct stat status {};
        // A link is never listed, whatever it points at.
        if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
        const auto modified = WallClock::time_point(std::chrono::duration_cast<WallClock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        const double age = std::chrono::duration<double>(at - modified).count();
        if (!(age < days * 86400.0)) continue;
        entries.push_back({it->path(), modified, headerSeconds(it->path())});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const HangEntry& a, const HangEntry& b) { return a.when > b.when; });
    return entries;
}

std::string newestHangDigest(double days) {
    const auto entries = recentHangs(days);
    if (entries.empty()) return {};
    const fs::path& newest = entries.front().file;
    const auto text = readWholeFileBeneath(newest.parent_path(), newest.filename());
    if (!text || !isValidUtf8(*text)) return {};

    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text->size()) {
        size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        if (end > start) lines.push_back(text->substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> digest = {"hang report " + entries.front().file.filename().string()};
    if (!lines.empty()) digest.push_back(lines.front());
    if (const auto main = sampleMainThreadLine(lines)) {
        for (size_t i = *main; i < lines.size() && i < *main + kDigestMainLines; ++i)
            digest.push_back(graphemePrefix(trimmed(lines[i]), kDigestLineCharacters));
    }
    std::string joined;
    for (const auto& line : digest) {
        if (!joined.empty()) joined += "\n";
        joined += line;
    }
    return graphemePrefix(joined, kDigestCharacters);
}

MCPToolList MainThreadWatchdog::tools() {
    MCPTool tool;
    tool.name = "hang_reports";
    tool.description = kToolDescription;
    tool.inputSchema = {{"type", "object"}, {"properties", {{"read", {{"type", "boolean"}}}}}};
    tool.handler = [](const MCPArguments& arguments) -> std::string {
        nlohmann::json hangs = nlohmann::json::array();
        const auto entries = recentHangs(kToolDays);
        for (const auto& entry : entries) {
            nlohmann::json item = {{"file", entry.file.string()}, {"when", iso8601Text(entry.when)}};
            if (entry.seconds) item["seconds"] = *entry.seconds;
            hangs.push_back(std::move(item));
        }
        nlohmann::json reply = {{"hangs", hangs}, {"count", entries.size()}, {"stall_seconds", 2}};
        const auto read = arguments.is_object() ? arguments.find("read") : arguments.end();
        if (arguments.is_object() && read != arguments.end() && read->is_boolean() && read->get<bool>())
            reply["newest"] = newestHangDigest(kToolDays);
        try {
            return writeJson(reply);
        } catch (const std::exception&) {
            return "{}";
        }
    };
    return {tool};
}

}  // namespace tl
