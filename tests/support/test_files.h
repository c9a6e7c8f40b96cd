// Temporary folders and small file helpers for the tests, benchmarks and fuzz targets.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

// A folder of its own under /tmp, removed with all it holds. The front-end's
// test programs are built with TEMP_NAMES_WITH_A_LINE_FEED: their folders
// are named with a line feed between the two bytes that mark a name in a
// sentence being fitted ("/tmp/fe\x1E\n\x1Ftest_" and six letters), so that a
// sentence that names a path in one without showing its control characters
// breaks a line of the log, which their harness checks after every run, and
// one that gives it raw where names are marked loses it or its words. A
// test whose folder goes where a line feed cannot asks for a plain one
// (temp_dir::plain) and says why. Three do, all for settings.ini, which
// cannot remember a path with a line feed: the harness's folder of ROM files
// (harness::roms), the home of
// Versions.AMissingConfiguredRomFoundInTheRomsFolderIsLoadedAndSaved and the
// folder of PgmFrontend.ASettingsFileTheEarlierBuildReadIsReadAsBefore.
struct temp_dir {
    enum naming { as_the_program_names, plain };
    std::string path;
    explicit temp_dir(naming names = as_the_program_names) {
#ifdef TEMP_NAMES_WITH_A_LINE_FEED
        std::string tmpl = names == plain ? "/tmp/fe_test_XXXXXX" : "/tmp/fe\x1E\n\x1Ftest_XXXXXX";
#else
        std::string tmpl = "/tmp/fe_test_XXXXXX";
        (void)names;
#endif
        // Without a folder of its own a test cannot go on, and what it
        // would remove at its end must never be /tmp itself.
        const char* p = mkdtemp(&tmpl[0]);
        if (!p) {
            perror("mkdtemp");
            abort();
        }
        path = p;
    }
    ~temp_dir() {
        std::string cmd = "rm -rf '" + path + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// True when the folder holds anything at all.
inline bool path_exists_in(const std::string& folder) {
    std::string cmd = "test -n \"$(ls -A '" + folder + "')\"";
    return system(cmd.c_str()) == 0;
}

inline std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline void write_text(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

// Takes every name under which a write of `path` could put its temporary
// file ("<path>.tmp", "<path>.1.tmp" ... "<path>.99.tmp") with a folder, so
// that the write fails (File exists), whoever runs it, root as well; with
// `taken` false the names are free again. The file's folder is created.
inline void take_temporary_names(const std::string& path, bool taken = true) {
    if (taken) {
        std::string cmd = "mkdir -p '" + path.substr(0, path.rfind('/')) + "'";
        if (system(cmd.c_str()) != 0) return;
    }
    for (int n = 0; n < 100; ++n) {
        const std::string name = path + (n ? "." + std::to_string(n) : std::string()) + ".tmp";
        if (taken)
            mkdir(name.c_str(), 0755);
        else
            rmdir(name.c_str());
    }
}
