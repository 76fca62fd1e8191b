#pragma once

namespace lightwren {

// Hands back to the system what a released window leaves behind: the heap's free pages, and the
// pages of program and library code the window used, also those other programs share. Code comes
// back from the file or the page cache when it runs again, so the process's resident size is what
// it uses from now on, not what it once used.
void trimWorkingSet();

} // namespace lightwren
