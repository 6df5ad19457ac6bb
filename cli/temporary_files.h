// The temporary files of the tool: those of outputs being written, removed when the process is
// ended early by a signal, an uncaught exception or running out of memory, and unlinked ones.
#pragma once

#include <string>

namespace sorvex::cli
{

// The name every temporary file of the tool is made from, as mkstemp takes it: hidden (with a
// leading dot) beside an output, plain in $TMPDIR.
inline constexpr char kTemporaryName[] = "sorvex-upmix-XXXXXX";

// A file made by CreateTemporaryFile: removed by whatever ends the process until it is forgotten.
struct TemporaryFile {
    int descriptor = -1; // open for reading and writing, closed on exec
    int slot = -1;       // for ForgetTemporaryFile; -1 when the file is not tracked
    std::string path;
};

// Creates a new file from pattern (ending in XXXXXX, as mkstemp takes it) with mode 0600. No
// signal can come between its creation and its tracking, so none can leave it behind. Returns
// false with errno set when it cannot be made.
bool CreateTemporaryFile(const std::string& pattern, TemporaryFile& made);

// A file in $TMPDIR that is gone from the folder as soon as it is made, so nothing is left behind
// whatever happens, and nothing needs tracking; -1 with reason set when it cannot be made.
int CreateUnlinkedTemporary(std::string& reason);

// Stops removing the file at the end of the process (it was renamed, or removed). Call it after
// the rename: a signal between the two removes a name that no longer exists.
void ForgetTemporaryFile(TemporaryFile& file);

// Makes every signal whose default action ends the process (all but those the process already
// ignores, such as SIGPIPE when main ignores it) remove the temporary files still tracked and
// then end the process as that signal would; an exception nothing catches removes them too, and
// running out of memory then ends the process with one line and exit status 1. Call once, early
// in main, before any thread is started.
void RemoveTemporaryFilesOnSignal();

} // namespace sorvex::cli
