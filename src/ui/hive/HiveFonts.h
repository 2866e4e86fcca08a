#pragma once
// The Hive fonts: Chakra Petch for display text and IBM Plex Mono for mono text, registered with
// Qt from the program's resources folder once per process. Every maker multiplies the point size
// by hiveTextScale() at the moment it is called, so the user's text size enlarges all Hive text;
// a font keeps the size it was made with. When either family's medium face cannot be made after
// registration, every maker gives the system font (the fixed-pitch one for mono) of the scaled
// size and the given weight for the rest of the process, and one log line says so.
//
// The makers differ only in how a weight picks a face: hiveFont and hiveMonoFont make heavy and
// black text bold; hiveNSFont makes them regular; the mono family has no bold face, so bold mono
// text is semibold. Main thread (they need the application object).
#include <QFont>

namespace tl {

// Registers the seven font files once; later calls return at once. True when both families can
// be used.
bool registerHiveFonts();

QFont hiveFont(double pointSize, QFont::Weight weight);
QFont hiveMonoFont(double pointSize, QFont::Weight weight);
QFont hiveNSFont(double pointSize, QFont::Weight weight);
QFont hiveMonoNSFont(double pointSize, QFont::Weight weight);

}  // namespace tl
