#pragma once

namespace lightwren {

// Hands back to the system what a process holds but is not using now (a window released, a helper
// with nothing to do): the heap's free pages, and the pages of program and library code it ran, also
// those other programs share. Code comes back from the file or the page cache when it runs again, so
// the process's resident size is what it uses from now on, not what it once used.
void trimWorkingSet();

} // namespace lightwren
