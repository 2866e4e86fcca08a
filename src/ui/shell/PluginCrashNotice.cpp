#include "ui/shell/PluginCrashNotice.h"

#include <QMainWindow>

#include "ui/shell/ToolDock.h"
#include "ui/widgets/AlertView.h"

namespace tl {

PluginCrashNoticeText pluginCrashNoticeText(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) {
        if (!joined.empty()) joined += ", ";
        joined += name;
    }
    PluginCrashNoticeText text;
    if (names.size() == 1) {
        text.message = names.front() + " closed Tonalith last time";
        text.informativeText = "It was loading when Tonalith quit unexpectedly. It";
    } else {
        text.message = "These plug-ins closed Tonalith last time";
        text.informativeText = joined + " \u2014 they were loading when Tonalith quit unexpectedly. They";
    }
    text.informativeText +=
        " will now run in a separate process, where a crash cannot take Tonalith with it. A plug-in's own "
        "window may not be available there; its sound and settings are. The next Tonalith update tries it "
        "the usual way again.";
    return text;
}

void ToolDock::showQuarantineNotice(const std::vector<std::string>& names) {
    QMainWindow* target = mainWindow();
    if (names.empty() || !target || !target->isVisible()) return;
    const PluginCrashNoticeText text = pluginCrashNoticeText(names);
    auto alert = AlertView::makeAlert(QString::fromStdString(text.message), QString::fromStdString(text.informativeText),
                                      {QStringLiteral("OK")}, AlertStyle::warning);
    alert->setObjectName("quarantineNotice");
    AlertView::beginSheet(std::move(alert), target);
}

}  // namespace tl
