#include "mcp/AgentHistoryQuery.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include "platform/DateText.h"
#include "platform/JsonWriter.h"
#include "platform/OpenBeneath.h"

namespace fs = std::filesystem;

namespace tl {
namespace {

constexpr uint64_t kTailWindow = 262144;       // 256 KiB, grown by 4 while too few lines show
constexpr uint64_t kCountPiece = 4194304;      // 4 MiB read at a time when counting newlines
constexpr uint64_t kWholeFileLimit = 4ull << 30;
constexpr int kMaxDays = 365;
constexpr int64_t kMaxLimit = 500;
const char* const kSinceProblem = "since: an ISO 8601 time, like 2026-10-08T17:31:03Z";

std::mutex lineCountLock;
std::map<std::string, std::pair<uint64_t, uint64_t>> lineCountCache;  // path -> (offset, newlines before it)

bool isValidUtf8(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t length;
        uint32_t value, minimum;
        if (c >= 0xC2 && c <= 0xDF) length = 2, value = c & 0x1F, minimum = 0x80;
        else if (c >= 0xE0 && c <= 0xEF) length = 3, value = c & 0x0F, minimum = 0x800;
        else if (c >= 0xF0 && c <= 0xF4) length = 4, value = c & 0x07, minimum = 0x10000;
        else return false;
        if (i + length > text.size()) return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string lowered(const std::string& text) { return QString::fromUtf8(text.data(), text.size()).toLower().toStdString(); }

std::string textOr(const nlohmann::json& line, const char* key, const std::string& fallback) {
    const auto value = line.find(key);
    return value != line.end() && value->is_string() ? value->get<std::string>() : fallback;
}

// A JSON integer (not a fraction, a text or a Boolean), brought into [low, high].
std::optional<int64_t> integerArgument(const nlohmann::json& arguments, const char* key, int64_t low, int64_t high) {
    const auto value = arguments.find(key);
    if (value == arguments.end()) return std::nullopt;
    if (value->is_number_unsigned()) {
        const uint64_t n = value->get<uint64_t>();
        return n > static_cast<uint64_t>(high) ? high : std::max(low, static_cast<int64_t>(n));
    }
    if (value->is_number_integer()) return std::clamp(value->get<int64_t>(), low, high);
    return std::nullopt;
}

std::optional<std::string> textArgument(const nlohmann::json& arguments, const char* key) {
    const auto value = arguments.find(key);
    if (value == arguments.end() || !value->is_string() || value->get_ref<const std::string&>().empty())
        return std::nullopt;
    return value->get<std::string>();
}

// The lines of one file, each with its number, read whole or from a window at its end.
struct FileLines {
    bool readable = false;
    std::vector<std::pair<uint64_t, std::string>> lines;
};

// Where a history file lies: the folder the history trusts and the steps below it, which are
// opened without following links.
struct HistoryFile {
    fs::path folder;
    fs::path relative;
};

FileLines readWhole(const HistoryFile& file) {
    FileLines result;
    const auto text = readWholeFileBeneath(file.folder, file.relative, kWholeFileLimit);
    if (!text || !isValidUtf8(*text)) return result;
    result.readable = true;
    uint64_t n = 0;
    for (auto& line : nonEmptyLines(*text)) result.lines.emplace_back(++n, std::move(line));
    return result;
}

std::optional<uint64_t> countLinesOf(int fd, const fs::path& file, uint64_t offset);

FileLines readTail(const HistoryFile& file, int64_t limit) {
    FileLines result;
    const int fd = openBeneath(file.folder, file.relative, {O_RDONLY});
    if (fd < 0) return result;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return result;
    }
    const auto size = static_cast<uint64_t>(info.st_size);
    uint64_t window = kTailWindow;
    TailWindow tail = readTailWindow(fd, size > window ? size - window : 0, size);
    std::vector<std::string> lines = nonEmptyLines(tail.text);
    while (window < size && static_cast<int64_t>(lines.size()) < limit) {
        window *= 4;
        tail = readTailWindow(fd, size > window ? size - window : 0, size);
        lines = nonEmptyLines(tail.text);
    }
    if (static_cast<int64_t>(lines.size()) > limit) lines.erase(lines.begin(), lines.end() - limit);
    const auto counted = countLinesOf(fd, file.folder / file.relative, tail.end);
    ::close(fd);
    if (!counted) return result;
    result.readable = true;
    const uint64_t base = *counted >= lines.size() ? *counted - lines.size() : 0;
    for (size_t i = 0; i < lines.size(); ++i) result.lines.emplace_back(base + 1 + i, std::move(lines[i]));
    return result;
}

}  // namespace

TailWindow readTailWindow(int fd, uint64_t start, uint64_t end) {
    TailWindow window{{}, start};
    if (end <= start) return window;
    std::string bytes(end - start, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(start + got));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    const size_t lastNewline = bytes.rfind('\n');
    if (lastNewline == std::string::npos) return window;
    bytes.resize(lastNewline + 1);
    window.end = start + bytes.size();
    std::string text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
    if (start != 0) {
        const size_t firstNewline = text.find('\n');
        text.erase(0, firstNewline == std::string::npos ? text.size() : firstNewline + 1);
    }
    window.text = std::move(text);
    return window;
}

std::optional<uint64_t> countLines(const fs::path& file, uint64_t offset) {
    const int fd = openBeneath(file.parent_path(), file.filename(), {O_RDONLY});
    if (fd < 0) return std::nullopt;
    const auto count = countLinesOf(fd, file, offset);
    ::close(fd);
    return count;
}

namespace {

std::optional<uint64_t> countLinesOf(int fd, const fs::path& file, uint64_t offset) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return std::nullopt;
    const uint64_t target = std::min(offset, static_cast<uint64_t>(info.st_size));
    uint64_t at = 0, count = 0;
    {
        std::lock_guard<std::mutex> guard(lineCountLock);
        const auto cached = lineCountCache.find(file.string());
        if (cached != lineCountCache.end() && cached->second.first <= target) {
            at = cached->second.first;
            count = cached->second.second;
        }
    }
    std::string piece;
    while (at < target) {
        piece.resize(std::min(kCountPiece, target - at));
        const ssize_t n = ::pread(fd, piece.data(), piece.size(), static_cast<off_t>(at));
        if (n <= 0) return std::nullopt;
        count += static_cast<uint64_t>(std::count(piece.begin(), piece.begin() + n, '\n'));
        at += static_cast<uint64_t>(n);
    }
    {
        std::lock_guard<std::mutex> guard(lineCountLock);
        lineCountCache[file.string()] = {target, count};
    }
    return count;
}

}  // namespace

std::vector<fs::path> AgentHistory::files(const Query& query) const {
    if (query.project) return {*query.project / "History" / "actions.jsonl"};
    const auto folder = historyFolder();
    if (!folder) return {};
    if (query.day && *query.day != "all") {
        if (query.day->find('/') != std::string::npos) return {};
        return {*folder / (*query.day + ".jsonl")};
    }
    std::vector<fs::path> all;
    std::error_code ec;
    for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
        // A linked day file is never listed: what it points at is no record of this history.
        if (it->path().extension() == ".jsonl" && isPlainFile(it->path())) all.push_back(it->path());
    }
    std::sort(all.begin(), all.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    if (query.day) return all;  // "all"
    std::vector<std::string> dayNames;
    const auto at = now();
    for (int back = 0; back < std::max(1, query.days); ++back) dayNames.push_back(dayName(at - std::chrono::seconds(86400LL * back)));
    const std::optional<std::string> sinceDay = query.since ? std::optional(dayName(*query.since)) : std::nullopt;
    std::vector<fs::path> kept;
    for (const auto& file : all) {
        const std::string name = file.stem().string();
        if (std::find(dayNames.begin(), dayNames.end(), name) == dayNames.end()) continue;
        if (sinceDay && name < *sinceDay) continue;
        kept.push_back(file);
    }
    return kept;
}

AgentHistory::QueryResult AgentHistory::query(const Query& query) {
    flush(2.0);
    const bool fast = !query.tool && !query.client && !query.source && !query.since && !query.keep && !query.okOnly;
    const int64_t limit = std::max<int64_t>(query.limit, 0);
    std::vector<fs::path> files = this->files(query);
    if (query.tail) std::reverse(files.begin(), files.end());
    const std::optional<std::string> client = query.client ? std::optional(lowered(*query.client)) : std::nullopt;

    QueryResult result;
    std::vector<std::deque<nlohmann::json>> perFile;
    size_t gathered = 0;
    const std::optional<fs::path> dayFolder = historyFolder();
    for (const auto& file : files) {
        // A song's record is read below its package, a day file below the history folder.
        const fs::path folder = query.project ? *query.project : dayFolder.value_or(file.parent_path());
        const HistoryFile located{folder, file.lexically_relative(folder)};
        const FileLines read = query.tail && fast ? readTail(located, limit) : readWhole(located);
        if (!read.readable) continue;
        result.files.push_back(file);
        const std::string fileName = file.filename().string();
        std::deque<nlohmann::json> kept;
        for (const auto& [n, text] : read.lines) {
            auto parsed = parseJson(text);
            if (!parsed || !parsed->is_object()) continue;
            nlohmann::json& line = *parsed;
            if (query.tool) {
                const auto tool = line.find("tool");
                if (tool == line.end() || !tool->is_string() || tool->get_ref<const std::string&>() != *query.tool) continue;
            }
            if (client && lowered(textOr(line, "client", "")).find(*client) == std::string::npos) continue;
            if (query.source) {
                const auto source = line.find("source");
                if (source == line.end() || !source->is_string() || source->get_ref<const std::string&>() != *query.source)
                    continue;
            }
            if (query.okOnly) {
                const auto ok = line.find("ok");
                if (ok == line.end() || !ok->is_boolean() || !ok->get<bool>()) continue;
            }
            if (query.since) {
                const auto t = line.find("t");
                if (t != line.end() && t->is_string()) {
                    const auto when = parseIso8601(t->get_ref<const std::string&>());
                    if (when && *when < *query.since) continue;
                }
            }
            line["n"] = n;
            line["file"] = fileName;
            if (query.keep && !query.keep(line)) continue;
            ++result.matched;
            kept.push_back(std::move(line));
            if (static_cast<int64_t>(kept.size()) > limit) kept.pop_front();
        }
        gathered += kept.size();
        perFile.push_back(std::move(kept));
        if (query.tail && static_cast<int64_t>(gathered) >= limit) break;
    }
    if (query.tail) {
        std::reverse(perFile.begin(), perFile.end());
        std::reverse(result.files.begin(), result.files.end());
    }
    for (auto& lines : perFile) {
        for (auto& line : lines) result.lines.push_back(std::move(line));
    }
    if (static_cast<int64_t>(result.lines.size()) > limit)
        result.lines.erase(result.lines.begin(), result.lines.end() - limit);
    return result;
}

AgentHistory::Query AgentHistory::queryFromArguments(const MCPArguments& arguments) const {
    Query query;
    if (!arguments.is_object()) return query;
    if (const auto project = textArgument(arguments, "project")) query.project = services()->findProject(*project);
    query.day = textArgument(arguments, "day");
    if (const auto days = integerArgument(arguments, "days", 1, kMaxDays)) query.days = static_cast<int>(*days);
    if (const auto since = textArgument(arguments, "since")) {
        query.since = parseIso8601(*since);
        if (!query.since) throw MCPToolError(kSinceProblem);
    }
    query.tool = textArgument(arguments, "tool");
    query.client = textArgument(arguments, "client");
    query.source = textArgument(arguments, "source");
    const auto ok = arguments.find("ok");
    if (ok != arguments.end() && ok->is_boolean() && ok->get<bool>()) query.okOnly = true;
    if (const auto limit = integerArgument(arguments, "limit", 1, kMaxLimit)) query.limit = *limit;
    return query;
}

}  // namespace tl
