#pragma once
// Fixed build switches, each off in every build people get: the Dev menu, the developer windows
// (the judge and Agent Activity from the menu) and the second desktop connector stay out of the
// program. Read at launch by the application delegate and the menus; any thread.

namespace tl {

struct FeatureFlags {
    static constexpr bool devBuild() { return false; }
    static constexpr bool devWindowsEnabled() { return false; }
    static constexpr bool chatGPTConnectorEnabled() { return false; }
};

}  // namespace tl
