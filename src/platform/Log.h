#pragma once
// Diagnostic lines on standard error, "[Component] message", one write per line so lines from
// several threads never interleave. Every line stays one line: line breaks and other control
// characters in a message (a file name can hold them) are written escaped, "\n" for a line
// break. Any thread.
#include <string>
#include <string_view>

namespace tl {

void log(std::string_view component, std::string_view message);

// A line written as it stands (texts that carry their own prefix, such as "Tonalith: ...").
void logLine(std::string_view line);

// A line on standard output, for the few texts the program prints there rather than to the log.
void printLine(std::string_view line);

}  // namespace tl
