#pragma once
// The append-only history of finished tool calls and of the person's and the program's own
// actions: one JSON object per line in a file per local day ("yyyy-MM-dd.jsonl" in the history
// folder) and, for a call about a song, in the song's own "History/actions.jsonl". Every line
// carries this installation's signature, so that only lines written here are ever run again.
// `mark`, `record`, `agentActive` and `openProjectURL` may be called from any thread; lines are
// built and written in call order on the history's own queue, and writing failures are never
// reported. The files are the person's private record (0600 in 0700 folders) and are opened
// without following links below their folder. Reading the lines back is AgentHistoryQuery.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "mcp/MCPTool.h"
#include "platform/HostClock.h"

namespace tl {

class AgentHistory {
public:
    // The song services the history leans on. The project store and the song state fill them in
    // at start-up; a member left empty keeps the standard behaviour described with it.
    struct SongServices {
        // Whether the folder is a song package. Standard: it holds a regular "project.json".
        std::function<bool(const std::filesystem::path&)> isProjectPackage;
        // Where songs named by title live. Standard: nowhere, so titles name no song.
        std::function<std::optional<std::filesystem::path>()> projectsFolder;
        // The package a title or path names, or MCPToolError "no project matching '…' — …".
        // Standard: the same resolution as a call's "project" argument.
        std::function<std::filesystem::path(const std::string&)> findProject;
        // The song's state fingerprint, none when it cannot be formed. Standard: none.
        std::function<std::optional<std::string>(const std::filesystem::path&)> stateHash;
    };

    // The state just before one tool call: the song it is about and that song's fingerprint.
    // While a mark is held, `agentActive` is true; the mark is finished by `record`, or when the
    // last reference to it goes.
    class Mark {
    public:
        ~Mark();
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;

        // Acts once: releases the mark from the calls in flight.
        void finish();
        bool held() const;
        const std::optional<std::filesystem::path>& project() const { return project_; }
        const std::optional<std::string>& sha() const { return sha_; }

    private:
        friend class AgentHistory;
        Mark(AgentHistory& history, uint64_t id, std::optional<std::filesystem::path> project,
             std::optional<std::string> sha);
        AgentHistory& history_;
        const uint64_t id_;
        const std::optional<std::filesystem::path> project_;
        const std::optional<std::string> sha_;
        mutable std::mutex finishLock_;
        bool held_ = true;
    };
    using MarkPtr = std::shared_ptr<Mark>;

    // A song's own record, below its package folder.
    static inline const char* const kProjectRecord = "History/actions.jsonl";

    // Reading the history back (declared in AgentHistoryQuery.h).
    struct Query;
    struct QueryResult;

    static AgentHistory& shared();

    // The folder of the day files (documents base + "Tonalith/History"); start-up sets it. Until
    // it is set no day file is written or read.
    void setHistoryFolder(std::filesystem::path folder);
    std::optional<std::filesystem::path> historyFolder() const;

    void setSongServices(SongServices services);

    // The song package that is open now; the project store, the song room and the Tracks
    // document set it when a song is opened or saved, and clear it when it closes.
    void setOpenProject(std::optional<std::filesystem::path> package);
    // The open song while its project.json exists; otherwise none.
    std::optional<std::filesystem::path> openProjectURL() const;

    // The song package a call's "project" argument names (a .tlproject path or a title).
    std::optional<std::filesystem::path> projectFromArguments(const nlohmann::json& arguments) const;

    // The run's session text: the first eight characters of a UUID made when the history was.
    const std::string& session() const { return session_; }

    // Takes the before-state of a call, just before its handler runs.
    MarkPtr mark(const nlohmann::json& arguments);

    // Appends one line for a finished call (and finishes its mark). Returns at once.
    void record(const MarkPtr& mark, const std::string& source, const std::optional<std::string>& client,
                const std::string& tool, const nlohmann::json& arguments, bool ok, int64_t durationMs,
                const std::optional<std::string>& result = std::nullopt,
                const std::optional<std::string>& error = std::nullopt);

    // True while a call is in flight (marked less than 120 seconds ago) or for 2 seconds after a
    // call that was not read-only. Recorders of the person's own edits skip recording then.
    bool agentActive() const;

    // Waits at most timeoutSeconds for the lines recorded before the call; true when they are written.
    bool flush(double timeoutSeconds);

    // The local day of a moment as "yyyy-MM-dd": the name of its day file.
    static std::string dayName(WallClock::time_point time);

    // Whether a tool only reads (its name ends with one of the read-only endings or begins with "help").
    static bool isReadOnlyTool(const std::string& tool);
    // The arguments as stored: their JSON form, an empty object when they are not an object or
    // cannot be written as JSON.
    static nlohmann::json normalizedArguments(const nlohmann::json& arguments);
    // The "args" key of a line: the arguments whole while their JSON text is at most 8,000 bytes;
    // beyond that each text value cut to 500 characters and each list to 50 elements (an empty
    // object when even that is too large), with "argsTruncated" true and "argsBytes" the size of
    // the whole arguments' JSON text.
    static nlohmann::json argumentsSummary(const nlohmann::json& arguments);
    // Whether a line read back holds only clipped arguments (so the call cannot be run again from it).
    static bool argumentsClipped(const nlohmann::json& line);
    // The "result" keys a reply text adds to a line: an image as its size, text up to 8,000 characters.
    static nlohmann::json resultSummary(const std::string& reply);

    // The line's text as written to the files: compact, sorted keys, "/" escaped, with this
    // installation's signature under "hmac".
    static std::string signedLineText(nlohmann::json line);
    // Whether a line read back (its "n" and "file" are ignored) carries a valid signature of this
    // installation's key, unchanged since it was signed.
    static bool lineIsSigned(const nlohmann::json& line);

    // Reading (AgentHistoryQuery.cpp).
    QueryResult query(const Query& query);
    std::vector<std::filesystem::path> files(const Query& query) const;
    Query queryFromArguments(const MCPArguments& arguments) const;

private:
    AgentHistory();
    std::shared_ptr<const SongServices> services() const;
    // Appends one line to folder/relative, refusing links below folder (see OpenBeneath.h).
    void appendLine(const std::filesystem::path& folder, const std::filesystem::path& relative,
                    const std::string& text) const;
    void writeRecord(WallClock::time_point at, const std::string& source, const std::string& tool,
                     const nlohmann::json& arguments, bool ok, int64_t durationMs,
                     const std::optional<std::string>& client, const std::optional<std::string>& result,
                     const std::optional<std::string>& error, const std::optional<std::filesystem::path>& project,
                     const std::optional<std::string>& before);

    std::string session_;
    int64_t seq_ = 0;  // on the queue only

    mutable std::mutex lock_;  // guards everything below
    std::optional<std::filesystem::path> folder_;
    std::shared_ptr<const SongServices> services_;
    std::optional<std::filesystem::path> openProject_;
    std::map<uint64_t, WallClock::time_point> flights_;
    uint64_t nextMark_ = 1;
    std::optional<WallClock::time_point> actedAt_;
};

}  // namespace tl
