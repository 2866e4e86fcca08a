#include "ui/hive/HiveSchemeStore.h"

#include <optional>

#include "platform/Defaults.h"
#include "platform/Notifications.h"

namespace tl {

namespace {

constexpr const char* schemeKey = "Hive.scheme";
constexpr const char* textSizeKey = "Hive.textSize";

HiveTextSize storedTextSize() {
    const auto raw = Defaults::standard().stringValue(textSizeKey);
    return raw ? hiveTextSizeFromRaw(*raw).value_or(HiveTextSize::standard) : HiveTextSize::standard;
}

HiveScheme storedScheme() { return HiveScheme::named(Defaults::standard().stringValue(schemeKey).value_or("glacier")); }

// The process-wide copies painting code reads; each is read from the defaults on first use.
HiveScheme& currentSchemeCopy() {
    static HiveScheme scheme = storedScheme();
    return scheme;
}

double& currentTextScaleCopy() {
    static double scale = textScale(storedTextSize());
    return scale;
}

}  // namespace

const HiveScheme& HiveScheme::current() { return currentSchemeCopy(); }

double hiveTextScale() { return currentTextScaleCopy(); }

HiveSchemeStore& HiveSchemeStore::shared() {
    // Never destroyed: views may still read it while the application object goes away.
    static HiveSchemeStore* store = new HiveSchemeStore;
    return *store;
}

HiveSchemeStore::HiveSchemeStore() : scheme_(storedScheme()), textSize_(storedTextSize()) {
    currentSchemeCopy() = scheme_;
}

void HiveSchemeStore::setScheme(const HiveScheme& scheme) {
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit schemeChanged();
    currentSchemeCopy() = scheme;
    Defaults::standard().setString(schemeKey, scheme.id);
    applied();
}

void HiveSchemeStore::setTextSize(HiveTextSize size) {
    if (size == textSize_) return;
    textSize_ = size;
    emit textSizeChanged();
    currentTextScaleCopy() = textScale(size);
    Defaults::standard().setString(textSizeKey, rawValue(size));
    applied();
}

void HiveSchemeStore::applied() {
    ++generation_;
    emit generationChanged(generation_);
    NotificationCenter::shared().post(hiveSchemeChanged);
}

}  // namespace tl
