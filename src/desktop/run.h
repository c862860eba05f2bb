// The desktop program's assembly: the GTK application, the window "main", set-up on
// launch, and the event loop on the main thread.
#pragma once

namespace velmora::desktop {

// Runs the desktop program; returns only when the event loop could not start or ended
// (the process status). Set-up failing ends the process with its one line.
int run();

}  // namespace velmora::desktop
