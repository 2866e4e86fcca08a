#pragma once
// The assistant's one shared conversation: the transcript every room's strip, the chat pane and
// the chat window show, whether a reply is being produced, and which backend would answer now.
// Made on first use and kept for the life of the process; every member is used on the main
// thread, where its change signals are sent.
//
// What exists so far is the conversation itself and its answer when no language model is set up.
// No backend client (Claude, Gemini, an OpenAI-compatible server, the local or on-device model) is
// in this build yet, so activeBackend() is `none` and every message gets the set-up answer.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

namespace tl {

// Posted on the main thread (no sender, no payload) when a message finds no backend to answer it.
inline constexpr const char* vessaNeedsSetup = "TLVessaNeedsSetup";

class ClaudeChatEngine : public QObject {
    Q_OBJECT
public:
    enum class Backend { anthropic, gemini, openaiCompatible, vessaLocal, onDevice, none };

    struct Entry {
        enum class Kind { user, assistant, tool, error, status };
        std::string id;  // a UUID's text
        Kind kind = Kind::user;
        std::string text;
    };

    // The answer to a message when no backend is set up (503 bytes of UTF-8).
    static const std::string& notConnectedReply();

    static ClaudeChatEngine& shared();

    explicit ClaudeChatEngine(QObject* parent = nullptr);

    const std::vector<Entry>& entries() const { return entries_; }
    bool isWorking() const { return isWorking_; }

    // The backend that would answer a message now.
    virtual Backend activeBackend() const;

    // Main thread: starts or joins the one preparation of the downloadable local model backend and
    // reports on the main thread whether it is ready. No local model can be installed in this
    // build, so it always reports false.
    void prepareLocalModel(bool force, std::function<void(bool ready)> finished);

    // Trims blanks and line breaks at both ends; does nothing when nothing is left or a reply is
    // being produced. Otherwise appends the person's entry and hands it to the active backend;
    // with none, appends the set-up answer and posts vessaNeedsSetup.
    virtual void send(const std::string& text);

    // How a backend's turn publishes: a new entry, and the end (or start) of its work.
    void append(Entry::Kind kind, std::string text);
    void setWorking(bool working);

signals:
    void entriesChanged();
    void isWorkingChanged(bool working);

private:
    std::vector<Entry> entries_;
    bool isWorking_ = false;
    std::string lastAsked_;
};

}  // namespace tl
