#pragma once
// The one textual identity of an installed plug-in across the program: "lv2:" followed by the
// plug-in's URI. Inserts, cards, verdicts and the loading guard all name a plug-in this way. Kinds
// of the program's own units and built-in effects are other texts and never name an installed
// plug-in. Any thread.
#include <optional>
#include <string>

#include "audio/hosting/Lv2World.h"

namespace tl {

inline constexpr const char* kLv2KindPrefix = "lv2:";

// The plug-in URI a kind names: the text after "lv2:", when there is one; nothing otherwise.
std::optional<std::string> parseAudioUnitKind(const std::string& kind);

// The kind text of a plug-in URI.
std::string audioUnitKind(const std::string& uri);

// The installed plug-in a kind names; nothing when the text names none or it is not installed.
std::optional<Lv2PluginInfo> audioUnitComponent(const std::string& kind);

// True for the program's own plug-ins (the tonalith-nodes.lv2 bundle): they are never validated.
bool isOwnAudioUnit(const Lv2PluginInfo& component);

}  // namespace tl
