// Temporary folders and small file helpers for the tests, benchmarks and fuzz targets.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

struct temp_dir {
    std::string path;
    temp_dir() {
        char tmpl[] = "/tmp/fe_test_XXXXXX";
        const char* p = mkdtemp(tmpl);
        path = p ? p : "/tmp";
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
