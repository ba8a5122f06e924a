// The trace file and the shim's error reports.  Every line goes to the
// file with one write, under a lock, before the call that made it returns
// to the host: nothing waits in a buffer of the shim's, so a host that
// crashes or is ended with TerminateProcess loses at most the line of the
// call under way, and no line is left half written.  A write the file
// cannot take (a full volume, a quota, a volume gone) ends the recording:
// a "# cut:" line names the reason (room for it is kept in hand), and
// zv3trace-error.txt says it too; the host's calls go on as without the
// shim.
#pragma once

#include <windows.h>

#include <cstdint>

#include "trace/text.h"

namespace trace_file {

// Before anything else, at the shim's load: its module, for the folder of
// zv3trace-error.txt, which it removes there (what an earlier run
// reported is no news about this one).
void start(HMODULE shim);
// At the shim's unload: closes the trace.
void stop(bool process_ending);

// Opens the trace at path to add to it; false with the Windows error when
// it cannot.  What the run before left unfinished (a line without its end)
// is ended, so that this run's lines start lines of their own.
bool open(const wchar_t* path, DWORD* error);
// Whether a line written now may reach the trace: it is open and this run
// has not stopped recording (a read without the lock, for a quick way
// out; write() decides under the lock).
bool accepting();
// This run's lines stop at this many bytes, the cut note included.
void limit(uint64_t bytes);
// Writes the line and its "\n" to the trace, or the cut note in its place
// when it would take this run past its limit or the file cannot take it.
void write(const char* text, unsigned length);
template <unsigned Capacity>
void write(const trace_text::Text<Capacity>& line) {
    write(line.text(), line.length());
}

// A reason the shim cannot work as asked, where a user looks: in
// zv3trace-error.txt beside the shim (in %TEMP% when that folder is not
// writable; the first report of a process starts the file afresh with a
// line that says when, in which process and of which program), in the
// debugger output and, when it is open, in the trace.
void report_error(const wchar_t* message);

}  // namespace trace_file
