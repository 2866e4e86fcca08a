#pragma once
// Inserts as running plug-ins: the display name of an insert kind and the instantiation of an
// insert's plug-in with its values restored. The plug-in window and the mix chain use them.
#include <functional>
#include <memory>
#include <string>

#include "tracks/InsertSpec.h"

namespace tl {

class PluginUnit;

// An installed plug-in's name; any other kind (a built-in effect's name) as it stands.
std::string insertDisplayName(const std::string& kind);

// Instantiates the insert's plug-in on a worker (validation may take minutes the first time) and
// sets every parameter its `params` hold, then calls `completion` once, on that worker, with the
// unit; with nothing when the kind names no installed plug-in, validation keeps it out, or it
// fails to load (the reason goes to the log).
void instantiateInsert(const InsertSpec& spec, std::function<void(std::shared_ptr<PluginUnit>)> completion);

// Sets the unit's parameters from values keyed by decimal address; other keys are left alone.
void restoreInsertValues(PluginUnit& unit, const std::map<std::string, double>& params);

}  // namespace tl
