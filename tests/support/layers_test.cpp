// A library's files stand in layers, listed from the bottom up in its
// CMakeLists.txt (the front-end's, pgm/'s): a file may use what files of its
// own layer and of the layers below define, never what a higher layer
// defines, and no file may reach itself again through the files it uses, but
// the files of a record (one record split into files by what they do, a layer
// listed as RECORD) may use each other. Both are read from the built objects:
// a file uses another when it needs a symbol that the other alone defines.
// Built once per library, with the suite's name (LAYERS_SUITE), the
// library's object folder (OBJECT_DIR), its listed layers and its objects.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

struct source_file {
    std::string name;  // as listed, e.g. "ui/ui_menu.cpp"
    int layer;
};

struct layers {
    std::vector<std::string> names;
    std::vector<bool> record;  // whether the layer is one record's files
    std::vector<source_file> files;
};

// The property's list, one element a line: "LAYER" (or "RECORD"), then the
// layer's name, then its files.
layers read_layers(const char* path) {
    layers out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        if (line == "LAYER" || line == "RECORD") {
            out.record.push_back(line == "RECORD");
            if (std::getline(in, line)) out.names.push_back(line);
            continue;
        }
        out.files.push_back(source_file{line, int(out.names.size()) - 1});
    }
    return out;
}

std::vector<std::string> read_lines(const char* path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty()) out.push_back(line);
    return out;
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The listed file an object was compiled from: its path inside the
// target's object folder, less ".o", ends the listed name (a generated
// source is listed with its whole path).
int file_of_object(const layers& l, const std::string& object) {
    const std::string dir = OBJECT_DIR;
    size_t at = object.rfind(dir);
    if (at == std::string::npos || !ends_with(object, ".o")) return -1;
    std::string rel = object.substr(at + dir.size(), object.size() - at - dir.size() - 2);
    if (rel.compare(0, 2, "./") == 0) rel.erase(0, 2);
    for (size_t i = 0; i < l.files.size(); ++i)
        if (l.files[i].name == rel || ends_with(l.files[i].name, "/" + rel)) return int(i);
    return -1;
}

struct symbols {
    std::set<std::string> defined, needed;
};

// nm's portable output: "name type [value size]", mangled names.
symbols read_symbols(const std::string& object) {
    symbols s;
    std::string cmd = std::string(NM_PROGRAM) + " -P -g '" + object + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return s;
    char buf[4096];
    while (fgets(buf, sizeof buf, p)) {
        char name[4000], type[8];
        if (sscanf(buf, "%3999s %7s", name, type) != 2) continue;
        // Weak definitions (inline functions, templates) stand in every
        // object that uses them: they tie no file to another.
        if (type[0] == 'U')
            s.needed.insert(name);
        else if (strchr("TDRBC", type[0]))
            s.defined.insert(name);
    }
    pclose(p);
    return s;
}

std::string demangled(const std::string& name) {
    int status = 0;
    char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    free(d);
    return out;
}

// Which file uses which, with the symbols that tie them.
using use_graph = std::map<int, std::map<int, std::set<std::string>>>;

use_graph read_uses(const layers& l, const std::vector<std::string>& objects, std::vector<std::string>* unlisted) {
    std::vector<symbols> syms;
    std::vector<int> file;
    for (const std::string& o : objects) {
        int f = file_of_object(l, o);
        if (f < 0) {
            unlisted->push_back(o);
            continue;
        }
        file.push_back(f);
        syms.push_back(read_symbols(o));
    }
    std::map<std::string, std::vector<int>> definers;
    for (size_t i = 0; i < syms.size(); ++i)
        for (const std::string& d : syms[i].defined) definers[d].push_back(file[i]);
    use_graph g;
    for (size_t i = 0; i < syms.size(); ++i) {
        g[file[i]];
        for (const std::string& n : syms[i].needed) {
            auto it = definers.find(n);
            if (it == definers.end() || it->second.size() != 1 || it->second[0] == file[i]) continue;
            g[file[i]][it->second[0]].insert(demangled(n));
        }
    }
    return g;
}

std::string joined(const std::set<std::string>& names) {
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

// The groups of files that reach each other (Tarjan's strongly connected
// components); only groups of two or more are returned.
std::vector<std::vector<int>> circles(const use_graph& g) {
    std::map<int, int> index, low;
    std::vector<int> stack;
    std::set<int> on_stack;
    std::vector<std::vector<int>> out;
    int next = 0;
    std::function<void(int)> visit = [&](int v) {
        index[v] = low[v] = next++;
        stack.push_back(v);
        on_stack.insert(v);
        auto it = g.find(v);
        if (it != g.end())
            for (const auto& e : it->second) {
                int w = e.first;
                if (!index.count(w)) {
                    visit(w);
                    low[v] = std::min(low[v], low[w]);
                } else if (on_stack.count(w)) {
                    low[v] = std::min(low[v], index[w]);
                }
            }
        if (low[v] != index[v]) return;
        std::vector<int> group;
        int w;
        do {
            w = stack.back();
            stack.pop_back();
            on_stack.erase(w);
            group.push_back(w);
        } while (w != v);
        if (group.size() > 1) out.push_back(group);
    };
    for (const auto& v : g)
        if (!index.count(v.first)) visit(v.first);
    return out;
}

// The objects are read once for the three checks.
class LAYERS_SUITE : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        l = read_layers(LAYERS_FILE);
        objects = read_lines(OBJECTS_FILE);
        uses = read_uses(l, objects, &unlisted);
    }
    void SetUp() override {
        ASSERT_GE(l.names.size(), 2u) << "no layers read from " << LAYERS_FILE;
        // A listing or nm output the test misreads would find no use at all.
        size_t ties = 0;
        for (const auto& from : uses) ties += from.second.size();
        ASSERT_GT(ties, l.files.size()) << "hardly any file uses another: the objects were not read";
    }
    static layers l;
    static std::vector<std::string> objects, unlisted;
    static use_graph uses;
};
layers LAYERS_SUITE::l;
std::vector<std::string> LAYERS_SUITE::objects, LAYERS_SUITE::unlisted;
use_graph LAYERS_SUITE::uses;

TEST_F(LAYERS_SUITE, EveryObjectIsAListedFileOfALayer) {
    EXPECT_EQ(objects.size(), l.files.size());
    for (const std::string& o : unlisted) ADD_FAILURE() << o << " was compiled from a file that no layer lists";
}

TEST_F(LAYERS_SUITE, NoFileUsesOneOfAHigherLayer) {
    for (const auto& from : uses)
        for (const auto& to : from.second) {
            const source_file& a = l.files[size_t(from.first)];
            const source_file& b = l.files[size_t(to.first)];
            EXPECT_LE(b.layer, a.layer) << a.name << " (" << l.names[size_t(a.layer)] << ") uses " << b.name
                                        << " (" << l.names[size_t(b.layer)] << "): " << joined(to.second);
        }
}

TEST_F(LAYERS_SUITE, NoFileReachesItselfThroughTheFilesItUses) {
    for (const std::vector<int>& group : circles(uses)) {
        std::string text;
        std::set<int> members(group.begin(), group.end());
        std::set<int> group_layers;
        for (int a : group) group_layers.insert(l.files[size_t(a)].layer);
        if (group_layers.size() == 1 && l.record[size_t(*group_layers.begin())]) continue;
        for (int a : group)
            for (const auto& to : uses[a])
                if (members.count(to.first))
                    text += "\n  " + l.files[size_t(a)].name + " uses " + l.files[size_t(to.first)].name + ": " +
                            joined(to.second);
        ADD_FAILURE() << "these files reach each other:" << text;
    }
}

}  // namespace
