#include "app/Appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace tl {

void updateAppearnence() {
    // The stored appearance is not consulted: whatever the desktop's theme, the program is dark.
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    QPalette dark;
    const QColor window(37, 37, 40), base(28, 28, 30), text(230, 230, 232), accent(255, 159, 10);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::WindowText, text);
    dark.setColor(QPalette::Base, base);
    dark.setColor(QPalette::AlternateBase, window);
    dark.setColor(QPalette::ToolTipBase, base);
    dark.setColor(QPalette::ToolTipText, text);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Button, window);
    dark.setColor(QPalette::ButtonText, text);
    dark.setColor(QPalette::BrightText, Qt::white);
    dark.setColor(QPalette::Highlight, accent);
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::Link, accent);
    dark.setColor(QPalette::PlaceholderText, QColor(140, 140, 145));
    dark.setColor(QPalette::Disabled, QPalette::Text, QColor(110, 110, 115));
    dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(110, 110, 115));
    dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(110, 110, 115));
    QApplication::setPalette(dark);
}

}  // namespace tl
