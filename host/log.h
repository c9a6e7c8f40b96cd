// The one log of the system: "[HH:MM:SS] message" lines on standard error
// and in frontend.log, flushed after every line.
#pragma once

// Creates the log file at `path` anew (a link there is followed). One that
// cannot be opened at once, or is no regular file (a named pipe would hold
// the program), is left out: the log goes on on standard error only, and a
// line there says so ("log file <path> not opened: <reason>; logging to
// standard error only").
void log_open(const char* path);
void log_close();
// A line of at most 2,047 bytes of message: a longer one is cut, a name in
// it given as named() (host/files.h) losing its middle before any word.
int log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
