// The system's calendar clock and time zone, as the engines' Date classes read them.
#pragma once

namespace vexel::script {

// Milliseconds since 1970-01-01 00:00:00 universal time.
double systemTimeMilliseconds();
// The local zone's offset from universal time (zone plus daylight saving) in milliseconds at a
// universal instant, by the zone's rules (TZ or the system's zone); instants the C library
// cannot place count as universal time.
double localTimeOffsetMilliseconds(double utcMilliseconds);

} // namespace vexel::script
