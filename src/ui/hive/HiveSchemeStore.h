#pragma once
// The one observable store of the user's Hive choice: the scheme and the text size, read from the
// defaults keys "Hive.scheme" and "Hive.textSize" when the store is first used, and a generation
// count that grows with every applied change. setScheme and setTextSize are the only way to change
// the look: they store the choice, update HiveScheme::current() and hiveTextScale(), and post
// "Tonalith.hiveSchemeChanged" once. Views follow it through its signals or sit in a HiveSchemed.
// Main thread.
#include <QObject>

#include "ui/hive/HiveScheme.h"

namespace tl {

class HiveSchemeStore : public QObject {
    Q_OBJECT
public:
    // Created on first use from the defaults (writing nothing, posting nothing); kept for the process.
    static HiveSchemeStore& shared();

    const HiveScheme& scheme() const { return scheme_; }
    HiveTextSize textSize() const { return textSize_; }
    int generation() const { return generation_; }

    // Choosing what is already chosen does nothing at all.
    void setScheme(const HiveScheme& scheme);
    void setTextSize(HiveTextSize size);

signals:
    void schemeChanged();
    void textSizeChanged();
    void generationChanged(int generation);

private:
    HiveSchemeStore();
    void applied();

    HiveScheme scheme_;
    HiveTextSize textSize_ = HiveTextSize::standard;
    int generation_ = 0;
};

}  // namespace tl
