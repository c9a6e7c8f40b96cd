#include "checks.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace gen {

namespace {

void walk(const std::vector<Node>& seq, std::vector<const Node*>& bus, std::vector<std::string>& labels,
          std::vector<std::string>& gotos) {
    for (const Node& n : seq) {
        if (n.kind == Kind::Bus) bus.push_back(&n);
        if (n.kind == Kind::Label) labels.push_back(n.text);
        if (n.kind == Kind::Goto) gotos.push_back(n.text);
        for (const Arm& a : n.arms) {
            if (!a.label.empty()) labels.push_back(a.label);
            walk(a.body, bus, labels, gotos);
        }
    }
}

// True when control can run past the end of seq (no Exit or Goto on the way).
bool falls_through(const std::vector<Node>& seq) {
    for (const Node& n : seq) {
        if (n.kind == Kind::Exit || n.kind == Kind::Goto) return false;
        if (n.kind == Kind::Branch && std::none_of(n.arms.begin(), n.arms.end(), [](const Arm& a) {
                return falls_through(a.body);
            }))
            return false;
    }
    return true;
}

}  // namespace

void check_state(const State& s, std::vector<std::string>& errors) {
    std::vector<const Node*> bus;
    std::vector<std::string> labels, gotos;
    walk(s.body.nodes, bus, labels, gotos);
    std::vector<int> conts;
    for (const Node* n : bus) {
        conts.push_back(n->cont);
        if (n->redo != n->cont - 1 || n->redo % 2 != 1)
            errors.push_back(s.name + ": resume pair " + std::to_string(n->redo) + "/" + std::to_string(n->cont) +
                             " is not (k, k + 1) with k odd");
    }
    std::sort(conts.begin(), conts.end());
    for (size_t i = 0; i < conts.size(); i++)
        if (conts[i] != int(2 * i + 2)) {
            errors.push_back(s.name + ": continue numbers are not 2..2n without gaps");
            break;
        }
    if (s.highest != int(2 * conts.size()))
        errors.push_back(s.name + ": highest resume number " + std::to_string(s.highest) + " does not match " +
                         std::to_string(conts.size()) + " accesses");
    std::vector<std::string> sorted = labels;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 1; i < sorted.size(); i++)
        if (sorted[i] == sorted[i - 1]) errors.push_back(s.name + ": label " + sorted[i] + " defined twice");
    for (const std::string& l : sorted)
        if (l.rfind("redo_", 0) == 0 || l.rfind("cont_", 0) == 0)
            errors.push_back(s.name + ": label " + l + " clashes with the resume labels");
    for (const std::string& g : gotos)
        if (std::find(labels.begin(), labels.end(), g) == labels.end())
            errors.push_back(s.name + ": goto to unknown label " + g);
    if (falls_through(s.body.nodes)) errors.push_back(s.name + ": a path runs past the end without an exit");
}

void check_template_identifiers(const State& s, const std::string& body, const std::set<std::string>& known,
                                std::vector<std::string>& errors) {
    static const std::set<std::string> placeholders = {"@RX@", "@RY@", "@RXA@", "@RYA@", "@N@", "@END@"};
    size_t i = 0;
    while (i < body.size()) {
        char c = body[i];
        if (c == '@') {
            size_t e = body.find('@', i + 1);
            std::string p = e == std::string::npos ? body.substr(i) : body.substr(i, e - i + 1);
            if (!placeholders.count(p)) errors.push_back(s.name + ": unknown placeholder " + p);
            i = e == std::string::npos ? body.size() : e + 1;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t e = i;
            while (e < body.size() && (std::isalnum(static_cast<unsigned char>(body[e])) || body[e] == '_')) e++;
            std::string id = body.substr(i, e - i);
            bool is_label = body.compare(e, 3, "@N@") == 0 && id.size() > 1 && id.back() == '_';
            if (!is_label && !known.count(id)) errors.push_back(s.name + ": unknown identifier " + id);
            i = e;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            while (i < body.size() && std::isalnum(static_cast<unsigned char>(body[i]))) i++;
        } else {
            if (c == '"' || c == '#' || c == '\'')
                errors.push_back(s.name + ": template holds a string, character or preprocessor token");
            if (c == '/' && i + 1 < body.size() && (body[i + 1] == '/' || body[i + 1] == '*'))
                errors.push_back(s.name + ": template holds a comment");
            i++;
        }
    }
    for (const char* word : {"switch", "return", "while", "for", "do"}) {
        std::string w(word);
        size_t p = 0;
        while ((p = body.find(w, p)) != std::string::npos) {
            bool left = p == 0 || !(std::isalnum(static_cast<unsigned char>(body[p - 1])) || body[p - 1] == '_');
            size_t q = p + w.size();
            bool right = q >= body.size() || !(std::isalnum(static_cast<unsigned char>(body[q])) || body[q] == '_');
            if (left && right) errors.push_back(s.name + ": template uses " + w);
            p = q;
        }
    }
    if (body.empty() || body[0] != '\t') errors.push_back(s.name + ": template does not begin with a tab");
}

bool read_table(const std::string& path, std::vector<TableRow>& rows, std::vector<std::string>& errors) {
    std::ifstream in(path);
    if (!in) {
        errors.push_back("cannot read the state table " + path);
        return false;
    }
    std::string line;
    int lineno = 0;
    while (std::getline(in, line)) {
        lineno++;
        size_t hash = line.find('#');
        if (hash != std::string::npos) line.erase(hash);
        std::istringstream ls(line);
        std::string f[6];
        int n = 0;
        while (n < 6 && ls >> f[n]) n++;
        std::vector<std::string> more;
        for (std::string t; ls >> t;) more.push_back(t);
        if (n == 0) continue;
        std::string where = path + ":" + std::to_string(lineno);
        if (n != 6) {
            errors.push_back(where + ": expected 6 fields");
            continue;
        }
        TableRow r;
        r.where = where;
        r.state = std::stoi(f[0]);
        r.name = f[1];
        if (f[2] != "-") r.value = int(std::stoul(f[2], nullptr, 16));
        if (f[3] != "-") r.mask = int(std::stoul(f[3], nullptr, 16));
        if (f[4] != "-") {
            std::istringstream cs(f[4]);
            std::string c;
            while (std::getline(cs, c, '/')) r.cycles.push_back(std::stoi(c));
            std::sort(r.cycles.begin(), r.cycles.end());
        }
        if (f[5] != "-") r.highest = std::stoi(f[5]);
        for (const std::string& t : more) (t.find('=') != std::string::npos ? r.attributes : r.accesses).push_back(t);
        rows.push_back(r);
    }
    return true;
}

namespace {

std::string access_token(const Node& n) {
    const char* k = "";
    switch (n.access) {
        case Access::Fetch: k = "P"; break;
        case Access::ProgReadB: k = "Pb"; break;
        case Access::ReadW: k = "R"; break;
        case Access::ReadB: k = "Rb"; break;
        case Access::WriteW: k = "W"; break;
        case Access::WriteB: k = "Wb"; break;
        case Access::CpuRead: k = "C"; break;
    }
    return k + std::to_string(n.redo);
}

// Walks every path; an arm that ends goes on after its If (the frames).
struct PathWalker {
    std::vector<std::vector<std::string>> paths;
    std::vector<int> cycles;
    bool loops = false;
    std::vector<std::pair<const std::vector<Node>*, size_t>> frames;

    void walk(const std::vector<Node>& seq, size_t i, std::vector<std::string> path, int cyc) {
        for (; i < seq.size(); i++) {
            const Node& n = seq[i];
            switch (n.kind) {
                case Kind::Bus:
                    path.push_back(access_token(n));
                    cyc += 4;
                    break;
                case Kind::Idle:
                    path.push_back(n.cycles == 2 ? "w" : "w" + std::to_string(n.cycles));
                    cyc += n.cycles;
                    break;
                case Kind::Goto: loops = true; return;
                case Kind::Exit:
                    if (n.exit == ExitKind::End) {
                        paths.push_back(path);
                        cycles.push_back(cyc);
                    }
                    return;
                case Kind::Branch:
                    frames.push_back({&seq, i + 1});
                    for (const Arm& a : n.arms) walk(a.body, 0, path, cyc);
                    frames.pop_back();
                    return;
                default: break;
            }
        }
        if (frames.empty()) return;
        auto up = frames.back();
        frames.pop_back();
        walk(*up.first, up.second, path, cyc);
        frames.push_back(up);
    }
};

}  // namespace

std::vector<std::vector<std::string>> access_paths(const State& s) {
    PathWalker w;
    w.walk(s.body.nodes, 0, {}, 0);
    if (w.loops) return {};
    std::sort(w.paths.begin(), w.paths.end());
    w.paths.erase(std::unique(w.paths.begin(), w.paths.end()), w.paths.end());
    return w.paths;
}

std::vector<int> path_cycles(const State& s, bool* has_loops) {
    PathWalker w;
    w.walk(s.body.nodes, 0, {}, 0);
    *has_loops = w.loops;
    if (w.loops) return {};
    std::sort(w.cycles.begin(), w.cycles.end());
    w.cycles.erase(std::unique(w.cycles.begin(), w.cycles.end()), w.cycles.end());
    return w.cycles;
}

void check_table_accesses(const State& s, const TableRow& r, std::vector<std::string>& errors) {
    if (r.accesses.empty()) return;
    // Every combination of the alternatives is one path.
    std::vector<std::vector<std::string>> expected(1);
    for (const std::string& t : r.accesses) {
        std::vector<std::string> alts;
        std::istringstream ts(t);
        for (std::string a; std::getline(ts, a, '|');) alts.push_back(a);
        std::vector<std::vector<std::string>> next;
        for (const auto& p : expected)
            for (const std::string& a : alts) {
                next.push_back(p);
                next.back().push_back(a);
            }
        expected.swap(next);
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::vector<std::string>> got = access_paths(s);
    if (got == expected) return;
    auto join = [](const std::vector<std::vector<std::string>>& ps) {
        std::string out;
        for (const auto& p : ps) {
            out += out.empty() ? "" : " / ";
            for (size_t i = 0; i < p.size(); i++) out += (i ? " " : "") + p[i];
        }
        return out;
    };
    errors.push_back(r.where + ": " + s.name + " makes the accesses " + join(got) + ", table says " + join(expected));
}

}  // namespace gen
