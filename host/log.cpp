// The log: timestamped lines to standard error and frontend.log.
#include "host/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "host/files.h"

static FILE* log_file = nullptr;

// The log file at `path`, created anew, or null with the reason in `why`.
// It is opened without waiting and kept only when it is a regular file: a
// named pipe would hold the program until something read it, at the start
// or at any later line. A link is followed, as the player may mean it.
static FILE* create_log(const char* path, const char** why) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    if (fd < 0) {
        // A named pipe no one reads (or a device that is not there).
        *why = errno == ENXIO ? "not a regular file" : strerror(errno);
        return nullptr;
    }
    FILE* f = nullptr;
    if (fstat(fd, &st) != 0)
        *why = strerror(errno);
    else if (!S_ISREG(st.st_mode))
        *why = "not a regular file";
    else if (!(f = fdopen(fd, "w")))
        *why = strerror(errno);
    if (!f) close(fd);
    return f;
}

void log_open(const char* path) {
    log_close();
    if (!path) return;
    const char* why = "";
    log_file = create_log(path, &why);
    if (!log_file)
        log_printf("log file %s not opened: %s; logging to standard error only", named(path).text(), why);
}

void log_close() {
    if (log_file) fclose(log_file);
    log_file = nullptr;
}

int log_printf(const char* format, ...) {
    // A message longer than a line's 2,047 bytes is cut: a name in it given
    // as named() loses its middle first, so that the words after it stay.
    va_list ap;
    va_start(ap, format);
    const std::string text = fe_vformat(format, ap);
    va_end(ap);
    char msg[2048];
    fe_fit_sentence(msg, sizeof msg, text.c_str());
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
