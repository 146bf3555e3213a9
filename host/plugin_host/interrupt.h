// Signals of the recording commands. Ctrl-C, SIGTERM and SIGHUP (a closed terminal) end a
// recording cleanly: the handler only sets a flag that the acquisition loop and the long
// reads before it poll. SIGPIPE is ignored there, so a reader of the status lines that
// goes away (`cds-host replay ... | head`) ends the printing, not the recording.
#pragma once

#include <atomic>

namespace host {

void installInterruptHandlers();
const std::atomic<bool>& interruptFlag();

// For every command: a write beyond the file-size limit (ulimit -f) fails with EFBIG and is
// reported like a full disk, instead of SIGXFSZ ending the program without a word.
void ignoreFileSizeLimitSignal();

}  // namespace host
