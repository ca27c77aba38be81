// Whether anyone can see the console: a console out of every user's sight
// (a scheduled task that runs whether the user is logged on or not, a
// hidden logon script, a program started with CREATE_NO_WINDOW or with its
// window hidden) has nobody to answer the return prompt.
#pragma once

namespace runlatch {

enum class ConsoleWindow {
  none,      // the console has no window
  hidden,    // it has one, not shown
  shown,     // it has one on the screen (minimized counts as shown)
  terminal,  // a pseudo console's stand-in: a terminal shows the console
};

struct ConsoleView {
  // The process's window station is the one a user sees (WinSta0 of the
  // session at the screen); a service's and a task's of its own are not.
  bool station_visible = false;
  ConsoleWindow window = ConsoleWindow::none;
  // The system shows consoles that have no window of their own: wine does,
  // in the terminal it was started from; Windows gives every console it
  // shows a window.
  bool shown_without_window = false;
};

bool anyone_sees(const ConsoleView& view);

// The view of this process's console, as the system gives it now.
ConsoleView look_at_console();

}  // namespace runlatch
