#include "assistant/ClaudeChatEngine.h"

#include <QUuid>

#include "platform/Notifications.h"
#include "platform/Queue.h"

namespace tl {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

}  // namespace

const std::string& ClaudeChatEngine::notConnectedReply() {
    static const std::string reply =
        "Vessa isn't connected to a model yet, so I can't act on that. Choose one in Help ▸ Choose Your Vessa… "
        "(or Settings ▸ AI):\n\n"
        "• Vessa Local — Quorl Audio's own model, a one-time download that runs entirely on this Mac; no key and no "
        "account.\n"
        "• Apple's on-device model, where your Mac has it.\n"
        "• Your own model server.\n"
        "• A Claude, Gemini or OpenAI key you already have, or a Claude sign-in — billed by them; Quorl Audio doesn't "
        "supply keys.\n\n"
        "Everything else in the app works without me.";
    return reply;
}

ClaudeChatEngine& ClaudeChatEngine::shared() {
    static auto* engine = new ClaudeChatEngine();
    return *engine;
}

ClaudeChatEngine::ClaudeChatEngine(QObject* parent) : QObject(parent) {}

ClaudeChatEngine::Backend ClaudeChatEngine::activeBackend() const { return Backend::none; }

void ClaudeChatEngine::prepareLocalModel(bool /*force*/, std::function<void(bool ready)> finished) {
    // The answer comes later, as it would after a real preparation, so callers never rely on it
    // arriving before they return.
    onMain([finished = std::move(finished)] {
        if (finished) finished(false);
    });
}

void ClaudeChatEngine::send(const std::string& text) {
    const std::string message = trimmed(text);
    if (message.empty() || isWorking_) return;
    append(Entry::Kind::user, message);
    lastAsked_ = message;
    // activeBackend() names no other backend while none has a client in this build.
    if (activeBackend() == Backend::none) {
        append(Entry::Kind::assistant, notConnectedReply());
        postNotificationOnMain(vessaNeedsSetup);
    }
}

void ClaudeChatEngine::append(Entry::Kind kind, std::string text) {
    entries_.push_back({QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(), kind, std::move(text)});
    emit entriesChanged();
}

void ClaudeChatEngine::setWorking(bool working) {
    if (working == isWorking_) return;
    isWorking_ = working;
    emit isWorkingChanged(working);
}

}  // namespace tl
