#include <gtest/gtest.h>

#include <QPushButton>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>

#include "px/PXAppKitExtensions.h"
#include "support/TestApplication.h"
#include "support/TestSupport.h"

// The window-system entry Qt's own test library types keys through: the event travels the same
// road as a real key press, so the application's modifier state follows it.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* window, QEvent::Type type, int key, Qt::KeyboardModifiers modifiers,
                                    const QString& text = QString(), bool autorepeat = false, ushort count = 1);

using namespace px;

namespace {

// A shown top-level window to type into.
struct TypingWindow {
    QWidget widget;
    TypingWindow() {
        widget.resize(100, 100);
        widget.show();
        widget.activateWindow();
        QCoreApplication::processEvents();
    }
    void key(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text = {}) {
        qt_handleKeyEvent(widget.windowHandle(), type, key, modifiers, text);
        QCoreApplication::processEvents();
    }
};

}  // namespace

TEST(PXAppKitExtensions, KeyHelpersFollowTheEventBeingHandled) {
    tl::test::application();
    TypingWindow window;
    struct Case {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool option, shift, command;
    };
    const Case cases[] = {
        {"Alt is Option", Qt::AltModifier, true, false, false},
        {"Shift", Qt::ShiftModifier, false, true, false},
        {"Ctrl is Command", Qt::ControlModifier, false, false, true},
        {"none", Qt::NoModifier, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window.key(QEvent::KeyPress, Qt::Key_Return, c.modifiers, "\r");
        EXPECT_TRUE(returnKeyWasPressed());
        EXPECT_EQ(isOptionKeyDownDuringCurrentEvent(), c.option);
        EXPECT_EQ(isShiftKeyDownDuringCurrentEvent(), c.shift);
        EXPECT_EQ(isCommandKeyDownDuringCurrentEvent(), c.command);
        window.key(QEvent::KeyRelease, Qt::Key_Return, c.modifiers, "\r");
        EXPECT_FALSE(returnKeyWasPressed()) << "a key release is not a key press";
    }
    window.key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
    EXPECT_FALSE(returnKeyWasPressed());
    window.key(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier, "\r");
    EXPECT_FALSE(returnKeyWasPressed()) << "the keypad's Enter is not Return";
}

TEST(PXAppKitExtensions, FileIconsComeAtTheSizeAskedFor) {
    tl::test::application();
    tl::test::TempFolder folder;
    tl::test::writeText(folder / "Kick.wav", "RIFF");
    for (const QSize size : {QSize(16, 16), QSize(64, 64)}) {
        const QPixmap icon = fileImageOfSize(size, (folder / "Kick.wav").string());
        ASSERT_FALSE(icon.isNull());
        EXPECT_EQ(icon.deviceIndependentSize().toSize(), size);
    }
    EXPECT_FALSE(fileImageOfSize(QSize(32, 32), (folder / "gone.aif").string()).isNull()) << "by the extension's type";
    EXPECT_TRUE(fileImageOfSize(QSize(32, 32), "").isNull());
}

TEST(PXAppKitExtensions, AttributedStringKeepsMarkupAsText) {
    tl::test::application();
    const QString text = "<b>Kick</b> & Snare";
    const auto document = attributedStringWithString(text);
    EXPECT_EQ(document->toPlainText(), text);
    EXPECT_TRUE(document->toHtml().contains("&lt;b&gt;Kick"));
}

TEST(PXAppKitExtensions, ScreenScaleFactorIsTheScreensPixelRatio) {
    // Set before the application exists: the offscreen screen then has two device pixels per point.
    ::setenv("QT_SCALE_FACTOR", "2", 1);
    tl::test::application();
    EXPECT_DOUBLE_EQ(screenScaleFactor(), 2.0);
    EXPECT_EQ(fileImageOfSize(QSize(20, 20), "/tmp/a.wav").size(), QSize(40, 40));
}
