// Temporary folders and small file helpers for the tests, benchmarks and fuzz targets.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
