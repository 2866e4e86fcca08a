#pragma once
// The one effect preview of the program: the selected sound plays in a loop through an effect
// node a dialog builds (a live chain), or the first seconds of the sound are run through a
// whole-buffer operation and the result loops (a rendered preview). It owns its own toolkit engine
// and player, which live as long as the program and play through the output device the user
// chose. Posts "dspPreviewDidStart" and "dspPreviewDidStop". Main thread only.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "audio/processing/AudioOperation.h"
#include "audio/processing/EffectToolkit.h"
#include "platform/Notifications.h"

namespace tl {

class DSPPreviewEngine {
public:
    static constexpr const char* didStartNotification = "dspPreviewDidStart";
    static constexpr const char* didStopNotification = "dspPreviewDidStop";

    static DSPPreviewEngine& shared();
    ~DSPPreviewEngine();

    // Published: the views showing a preview button follow these.
    bool isPlaying() const { return isPlaying_; }
    const std::optional<std::filesystem::path>& currentSourceURL() const { return currentSourceURL_; }
    // Called on the main thread after either published field changed; lasts as long as the token.
    [[nodiscard]] Observation observeChanges(std::function<void()> handler);

    // Set by the Library: the dialog starts its preview as soon as it is shown.
    bool shouldAutoStart = false;

    // Remembers the URL (even when loading fails, which is printed) and loads the sound into the
    // player to loop. Does not stop a running preview.
    void load(const std::filesystem::path& url);
    // Plays the loaded sound through the node the builder makes (or plain, without one).
    void start(const EffectBuilder& effect);
    // Plays a rendered buffer in a loop.
    void start(AudioBufferRef buffer);
    void stop();
    // The first `seconds` of the loaded sound through `process`; null when nothing is loaded, the
    // length is not positive, the file holds nothing, or reading or processing failed (printed).
    AudioBufferPtr renderPreview(const AudioProcessFunction& process, double seconds);

    ToolkitEngine& engine() { return *engine_; }
    ToolkitPlayer& player() { return *player_; }
    const std::shared_ptr<AudioNode>& attachedEffect() const { return attachedEffect_; }

private:
    DSPPreviewEngine();
    void published();
    bool startEngine();

    bool isPlaying_ = false;
    std::optional<std::filesystem::path> currentSourceURL_;
    std::unique_ptr<ToolkitEngine> engine_;
    std::unique_ptr<ToolkitPlayer> player_;
    std::shared_ptr<AudioNode> attachedEffect_;
    struct Observers;
    std::shared_ptr<Observers> observers_;
};

}  // namespace tl
