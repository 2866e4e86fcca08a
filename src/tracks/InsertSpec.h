#pragma once
// One insert of a mix strip or of a Devur plug-in card: which effect it runs and the values it
// keeps. Plain value, any thread.
#include <map>
#include <optional>
#include <string>

namespace tl {

struct InsertSpec {
    std::string id;     // a UUID's text; the key of the insert's plug-in window
    std::string kind;   // a built-in effect's name, or "lv2:" and an installed plug-in's URI
    // Parameter values by address written in decimal digits (for a plug-in, its port index).
    std::map<std::string, double> params;
    std::optional<std::string> name;   // the display name when the insert has one of its own
};

}  // namespace tl
