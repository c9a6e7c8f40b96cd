// The one log of the system: "[HH:MM:SS] message" lines on standard error
// and in frontend.log, flushed after every line.
#pragma once

void log_open(const char* path);
void log_close();
int log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
