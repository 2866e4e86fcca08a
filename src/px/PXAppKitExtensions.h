#pragma once
// The framework's small interface helpers over Qt: a file's icon at a size, plain text as an
// editable rich-text document, what the event being handled is and which modifier keys it carries,
// and the screen's scale factor. Main thread only, with a QApplication; without one the helpers
// answer nothing, false or 0.
#include <QPixmap>
#include <QSize>
#include <QString>
#include <memory>
#include <string>

class QTextDocument;
class QWidget;

namespace px {

// The file's icon from the desktop's icon theme (the icon of its MIME type, by content and
// extension), else the icon of its extension's type, else the generic file icon; drawn at `size`
// (device-independent pixels). A null pixmap for an empty path.
QPixmap fileImageOfSize(const QSize& size, const std::string& path);

// A new rich-text document holding the text as it stands (never read as HTML), in the default
// font and with no formatting yet. Formats are applied to ranges with QTextCursor and
// QTextCharFormat; text views take the document itself (QTextEdit::setDocument,
// QTextBrowser::setDocument), labels its toHtml(), and QPainter draws it with drawContents().
std::unique_ptr<QTextDocument> attributedStringWithString(const QString& text);

// The input event being handled (the latest key or mouse event the application has dispatched)
// is a key press of Return, with or without modifiers.
bool returnKeyWasPressed();
// The modifier keys of that event: Option is Alt, Command is Ctrl.
bool isOptionKeyDownDuringCurrentEvent();
bool isShiftKeyDownDuringCurrentEvent();
bool isCommandKeyDownDuringCurrentEvent();

// The primary screen's device pixel ratio, kept after the first nonzero answer; 0 without a screen.
double screenScaleFactor();

}  // namespace px
