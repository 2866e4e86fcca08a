#pragma once
// The shared progress panel as the file-processing runs see it: a text, a bar, a Cancel button
// and the flag that button sets. The interface installs the program's panel at start-up; without
// one (headless modes, tests) a quiet stand-in shows nothing and is never cancelled. Main thread.
#include <string>

namespace tl {

class ProcessProgressPanel {
public:
    virtual ~ProcessProgressPanel() = default;

    // Starts showing; a total below 2 makes the bar indeterminate.
    virtual void show(const std::string& text, int total, bool showCancel) = 0;
    virtual void update(const std::string& text, int value) = 0;
    // Set by the Cancel button; cleared by close().
    virtual bool cancelState() const = 0;
    virtual void close() = 0;

    // The installed panel, or the quiet stand-in.
    static ProcessProgressPanel& shared();
    // Installs the program's panel (null puts the stand-in back). The panel outlives its use.
    static void setShared(ProcessProgressPanel* panel);
};

}  // namespace tl
