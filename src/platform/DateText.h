#pragma once
// Dates as the program's files and replies write them: ISO 8601 internet date-time in UTC with
// whole seconds and a trailing Z ("2026-12-16T15:14:47Z"), and local stamps for names a person
// reads. Locale-free; any thread.
#include <optional>
#include <string>
#include <string_view>

#include "platform/HostClock.h"

namespace tl {

// UTC, whole seconds (the fraction is dropped), with "Z".
std::string iso8601Text(WallClock::time_point time);

// Reads the internet date-time form: "YYYY-MM-DDTHH:MM:SS", an optional fraction, then "Z" or an
// offset "+HH:MM"/"-HH:MM". Nothing for any other text.
std::optional<WallClock::time_point> parseIso8601(std::string_view text);

// The local date and time in a strftime pattern ("%Y-%m-%d %H:%M"), in the user's time zone.
std::string localDateText(WallClock::time_point time, const char* pattern);

}  // namespace tl
