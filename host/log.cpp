// The log: timestamped lines to standard error and frontend.log.
#include "host/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>

static FILE* log_file = nullptr;

void log_open(const char* path) {
    log_close();
    log_file = path ? fopen(path, "w") : nullptr;
}

void log_close() {
    if (log_file) fclose(log_file);
    log_file = nullptr;
}

int log_printf(const char* format, ...) {
    char msg[2048];
    va_list ap;
    va_start(ap, format);
    vsnprintf(msg, sizeof msg, format, ap);
    va_end(ap);
    char stamp[16] = "00:00:00";
    time_t now = time(nullptr);
    struct tm tmv;
    if (localtime_r(&now, &tmv)) strftime(stamp, sizeof stamp, "%H:%M:%S", &tmv);
    int n = fprintf(stderr, "[%s] %s\n", stamp, msg);
    if (log_file) {
        fprintf(log_file, "[%s] %s\n", stamp, msg);
        fflush(log_file);
    }
    return n;
}
