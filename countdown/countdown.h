// The pause countdown: caption, seconds left to a deadline, and the
// "h:n:s" text of a count of seconds.
#pragma once

#include <cstdint>

namespace zv3 {

// The caption, one constant text for as long as the library is loaded.
extern const wchar_t pause_caption_text[];
inline const wchar_t* pause_caption() { return pause_caption_text; }

// The words of seconds left by what they hold, so that its row in the
// export table says which is which: a start time and the current time in
// seconds since 1970-01-01 00:00, and a length in minutes.
constexpr int32_t start_time(int32_t seconds) { return seconds; }
constexpr int32_t minutes(int32_t count) { return count; }
constexpr int64_t current_time(int64_t seconds) { return seconds; }

// Seconds from now to start + minutes: start + 60 * minutes - now, in
// 64-bit arithmetic so that a start near 2^31 or a long pause cannot wrap.
inline int64_t seconds_left(int32_t start, int32_t minutes, int64_t now) {
    const int64_t deadline = int64_t{start} + 60 * int64_t{minutes};
    return static_cast<int64_t>(static_cast<uint64_t>(deadline) - static_cast<uint64_t>(now));
}

// The time of day of a count of seconds, as hours, minutes and seconds in
// decimal joined by the regional time separator.  The text belongs to the
// calling thread and stays unchanged until that thread calls again.
const wchar_t* time_text(int32_t seconds);

// Process attach (false when no TLS slot is left for the texts, which
// fails the load), thread detach (releases the thread's text) and process
// detach (releases every text; nothing when the process itself is ending).
bool countdown_attach();
void countdown_thread_detach();
void countdown_detach(bool process_ending);

}  // namespace zv3
