// The desktop program's entry point.
#pragma once

// Creates the application and the main window (with file loaded, when
// given) and runs the event loop until the last window is closed. Returns
// the loop's exit code.
int guimain(int argc, char** argv, const char* file = nullptr);
