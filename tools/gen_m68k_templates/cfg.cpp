// Lowering of a state's nested nodes to a flat control-flow graph, the walk
// of every path through it and the resume numbering.
#include "cfg.h"

#include <algorithm>
#include <functional>
#include <set>
#include <unordered_set>

#include "text.h"

namespace gen {

namespace {

// Collects the flat items of a state: each item names its node and its successors in next, and a
// label maps to the index of its own item; a goto's target stays open until every label is known.
struct Lowering {
    Cfg g;
    std::vector<int> gotos;  // items that jump to a label

    // Appends an item with no successors and Way::Yield and returns its index; an item left with
    // empty next ends every path that reaches it.
    int push(Cfg::Op op, const Node* n, bool model) {
        g.items.push_back({op, n, {}, Way::Yield, model});
        return int(g.items.size()) - 1;
    }
    // An item that goes on to the one pushed after it.
    void push_on(Cfg::Op op, const Node* n, bool model, Way way = Way::Yield) {
        int i = push(op, n, model);
        // The successor is only a guess at the next index: correct because emit always pushes the
        // following item straight after this one.
        g.items[size_t(i)].next = {i + 1};
        g.items[size_t(i)].way = way;
    }

    // model is handed down to every item; the body of a Closed node is always emitted with model
    // true, whatever the caller passed.
    void emit(const std::vector<Node>& seq, bool model) {
        for (const Node& n : seq) {
            switch (n.kind) {
                // The jump gets its successor in lower, once all labels are known.
                case Kind::Goto: gotos.push_back(push(Cfg::Op::Jump, &n, model)); break;
                case Kind::Exit: push(Cfg::Op::Exit, &n, model); break;
                case Kind::Branch: {
                    // Each arm's items follow the branch in arm order, each closed by a jump to
                    // the join. Example: two one-item arms give branch 0, arm 1 at 1, jump 2, arm
                    // 2 at 3, jump 4, join 5; next of the branch is {1, 3} and both jumps go to 5.
                    int b = push(Cfg::Op::Branch, &n, model);
                    std::vector<int> starts, ends;
                    for (const Arm& a : n.arms) {
                        starts.push_back(int(g.items.size()));
                        emit(a.body, model);
                        ends.push_back(push(Cfg::Op::Jump, nullptr, model));
                    }
                    int join = int(g.items.size());
                    for (int e : ends) g.items[size_t(e)].next = {join};
                    // The order of starts matches the order of arms, which successors relies on
                    // when it picks an arm by index.
                    g.items[size_t(b)].next = starts;
                    break;
                }
                case Kind::Closed:
                    push_on(Cfg::Op::Step, &n, model);
                    emit(n.arms[0].body, true);
                    break;
                case Kind::Bus:
                    // A bus access becomes its step and then a Leave item per way out: Yield
                    // always, AddressError only for word accesses; all of them stay in the
                    // straight line, so a walk passes through them.
                    push_on(Cfg::Op::Step, &n, model);
                    push_on(Cfg::Op::Leave, &n, model, Way::Yield);
                    if (word_access(n.access)) push_on(Cfg::Op::Leave, &n, model, Way::AddressError);
                    break;
                // A privilege check is only a way out, with no step of its own.
                case Kind::Priv: push_on(Cfg::Op::Leave, &n, model, Way::Privilege); break;
                default:
                    // The label points at the step item pushed next; a repeated label keeps its
                    // first index, since emplace does not overwrite.
                    if (n.kind == Kind::Label) g.labels.emplace(n.text, int(g.items.size()));
                    push_on(Cfg::Op::Step, &n, model);
                    break;
            }
        }
    }
};

}  // namespace

// The closing FallOff item catches paths that run past the last node; the last push_on item
// already points at its index.
Cfg lower(const State& s) {
    Lowering l;
    l.emit(s.body.nodes, false);
    l.push(Cfg::Op::FallOff, nullptr, false);
    for (int j : l.gotos) {
        const std::string& target = l.g.items[size_t(j)].node->text;
        auto it = l.g.labels.find(target);
        // An unknown target is reported, and its jump keeps empty next, so paths through it end
        // there.
        if (it == l.g.labels.end())
            l.g.unknown_gotos.push_back(target);
        else
            l.g.items[size_t(j)].next = {it->second};
    }
    return l.g;
}

bool is_access(const Cfg::Item& it) { return it.op == Cfg::Op::Step && it.node->kind == Kind::Bus; }

}  // namespace gen

namespace gen {

namespace {

// True when a statement writes m_t (an assignment, not a comparison).
bool writes_t(const std::string& text) {
    // Looks at each occurrence of the field. Example: "S->m_t = 1;" and "S->m_t += 2" count as
    // writes, "S->m_t == 0" does not, and "S->m_tx = 1" is skipped by the identifier check.
    const std::string field = "S->m_t";
    for (size_t p = text.find(field); p != std::string::npos; p = text.find(field, p + 1)) {
        size_t q = p + field.size();
        if (q < text.size() && ident_char(text[q])) continue;
        while (q < text.size() && text[q] == ' ') q++;
        if (q + 1 < text.size() && std::string("+-*/&|^").find(text[q]) != std::string::npos && text[q + 1] == '=')
            return true;
        if (q + 1 < text.size() && (text.compare(q, 2, "++") == 0 || text.compare(q, 2, "--") == 0)) return true;
        if (q < text.size() && text[q] == '=' && (q + 1 >= text.size() || text[q + 1] != '=')) return true;
    }
    return false;
}

}  // namespace

int known_t_after(const Node& n, int known) {
    // A node with a fixed t_value sets m_t to that value; otherwise any statement of the node that
    // writes m_t makes the value unknown, and a node that writes none keeps it.
    if (n.t_value >= 0) return n.t_value;
    std::vector<std::string> texts = n.pre_redo;
    texts.insert(texts.end(), n.post_yield.begin(), n.post_yield.end());
    texts.push_back(n.text);
    for (const std::string& t : texts)
        if (writes_t(t)) return -1;
    return known;
}

std::vector<int> successors(const Cfg::Item& it, int known) {
    // Only a branch with a known m_t is narrowed: the first arm whose value matches, else the last
    // arm. Example: arms 0 and 1 with m_t known as 1 give {next[1]}.
    if (it.op != Cfg::Op::Branch || known < 0) return it.next;
    const std::vector<Arm>& arms = it.node->arms;
    size_t pick = arms.size() - 1;
    for (size_t a = 0; a < arms.size(); a++)
        if (!arms[a].otherwise && arms[a].value == known) {
            pick = a;
            break;
        }
    return {it.next[pick]};
}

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
    // The kind letter followed by the redo number, e.g. a word read with redo 5 gives "R5".
    return k + std::to_string(n.redo);
}

namespace {

// Most walk states a body may need before the walk gives up.
const size_t PATH_WALK_LIMIT = 2000000;

bool is_pass(const Cfg::Item& it) { return it.node && it.node->kind == Kind::LoopPass; }

// A cycle of the graph that passes no loop_pass mark would make the walk
// endless: names the label where such a cycle closes.
void find_unmarked_cycles(const Cfg& g, std::set<std::string>& errors) {
    // Iterative depth-first search from item 0: an edge back to an item still on the stack closes
    // a cycle. A loop_pass item is finished without following its successors, so cycles through a
    // mark are not reported.
    std::vector<int> colour(g.items.size(), 0);  // 0 new, 1 on the stack, 2 done
    std::vector<std::pair<int, size_t>> stack{{0, 0}};
    colour[0] = 1;
    while (!stack.empty()) {
        int i = stack.back().first;
        size_t& k = stack.back().second;
        const Cfg::Item& it = g.items[size_t(i)];
        if (is_pass(it) || k >= it.next.size()) {
            colour[size_t(i)] = 2;
            stack.pop_back();
            continue;
        }
        int nx = it.next[k++];
        if (colour[size_t(nx)] == 1) {
            const Node* at = g.items[size_t(nx)].node;
            errors.insert(std::string("a loop closing at ") +
                          (at && at->kind == Kind::Label ? "label " + at->text : "item " + std::to_string(nx)) +
                          " passes no loop_pass mark");
        } else if (colour[size_t(nx)] == 0) {
            colour[size_t(nx)] = 1;
            stack.push_back({nx, 0});
        }
    }
}

// One path in progress. The key includes the tokens, so two paths at the same item with different
// access sequences are both walked.
struct Walk {
    int item = 0;
    std::vector<int> passes;  // per loop
    int cycles = 0;
    int dispatched = 0;  // NextState steps on the way
    int known = -1;      // the value known in m_t, or -1
    std::vector<std::string> tokens;

    std::string key() const {
        std::string k = std::to_string(item) + ':' + std::to_string(cycles) + ':' + std::to_string(dispatched) + ':' +
                        std::to_string(known);
        for (int p : passes) k += ',' + std::to_string(p);
        for (const std::string& t : tokens) k += ' ' + t;
        return k;
    }
};

}  // namespace

Paths walk_paths(const State& s) {
    Paths out;
    Cfg g = lower(s);
    std::set<std::string> errors;
    // The loops, by name, with their fixed pass counts (0: set by the data).
    std::map<std::string, int> loop_index;
    std::vector<int> fixed;
    // A loop's cycles field is its fixed pass count; every mark of the same name must give the
    // same count.
    for (const Cfg::Item& it : g.items)
        if (is_pass(it)) {
            auto ins = loop_index.emplace(it.node->text, int(fixed.size()));
            if (ins.second)
                fixed.push_back(it.node->cycles);
            else if (fixed[size_t(ins.first->second)] != it.node->cycles)
                errors.insert("loop " + it.node->text + " is given two pass counts");
        }
    find_unmarked_cycles(g, errors);
    // The walk only starts on a graph whose every cycle passes a mark, as otherwise it could never
    // end.
    if (!errors.empty()) {
        out.errors.assign(errors.begin(), errors.end());
        return out;
    }
    std::set<int> cycles;
    std::set<std::vector<std::string>> accesses;
    std::unordered_set<std::string> seen;
    std::vector<Walk> stack(1);
    stack[0].passes.assign(fixed.size(), 0);
    while (!stack.empty()) {
        Walk w = std::move(stack.back());
        stack.pop_back();
        // A walk state already seen adds no new path; the limit stops the walk with an error
        // rather than exhaust memory.
        if (!seen.insert(w.key()).second) continue;
        if (seen.size() > PATH_WALK_LIMIT) {
            errors.insert("too many paths to walk");
            break;
        }
        const Cfg::Item& it = g.items[size_t(w.item)];
        if (it.op == Cfg::Op::FallOff) continue;  // reported by the structural check
        if (it.op == Cfg::Op::Exit) {
            if (it.node->exit != ExitKind::End) continue;
            bool counted = true;
            for (size_t l = 0; l < fixed.size(); l++)
                if (fixed[l] && w.passes[l] != 0 && w.passes[l] != fixed[l]) counted = false;
            if (!counted) continue;  // a fixed loop left early: no real path
            if (w.dispatched != 1) errors.insert("a normal end that does not choose the next state exactly once");
            cycles.insert(w.cycles);
            accesses.insert(w.tokens);
            continue;
        }
        if (it.op == Cfg::Op::Step) {
            const Node& n = *it.node;
            switch (n.kind) {
                case Kind::Bus:
                    if (w.dispatched) errors.insert("a bus step after the next state is chosen");
                    // Every bus access counts 4 cycles.
                    w.cycles += 4;
                    w.tokens.push_back(access_token(n));
                    break;
                case Kind::Idle:
                    w.cycles += n.cycles;
                    // Idle token: "w" for the usual 2 cycles, else the count, e.g. "w4".
                    w.tokens.push_back(n.cycles == 2 ? "w" : "w" + std::to_string(n.cycles));
                    break;
                case Kind::LoopPass: {
                    size_t l = size_t(loop_index[n.text]);
                    // A data-driven loop is tried with up to 2 passes; a path that would pass more
                    // is dropped, as continue skips its successors.
                    int limit = fixed[l] ? fixed[l] : 2;
                    if (++w.passes[l] > limit) continue;
                    break;
                }
                case Kind::NextState:
                    if (++w.dispatched > 1) {
                        errors.insert("a path that chooses the next state twice");
                        // The faulty path is dropped after the error, so it adds no cycle count.
                        continue;
                    }
                    break;
                default: break;
            }
            w.known = known_t_after(n, w.known);
        }
        std::vector<int> next = successors(it, w.known);
        // Every successor but the last gets a copy; the last reuses w, and being pushed last it is
        // walked first.
        for (size_t k = 0; k + 1 < next.size(); k++) {
            Walk c = w;
            c.item = next[k];
            stack.push_back(std::move(c));
        }
        if (!next.empty()) {
            w.item = next.back();
            stack.push_back(std::move(w));
        }
    }
    // The distinct cycle counts and access sequences of all counted ends, sorted by the sets.
    out.cycles.assign(cycles.begin(), cycles.end());
    out.accesses.assign(accesses.begin(), accesses.end());
    out.errors.assign(errors.begin(), errors.end());
    return out;
}

// ---- Resume numbers ----------------------------------------------------------

namespace {

// Preorder over the nested nodes, including arms of every kind of node, reachable or not.
void collect_bus(const std::vector<Node>& seq, std::vector<const Node*>& out) {
    for (const Node& n : seq) {
        if (n.kind == Kind::Bus) out.push_back(&n);
        for (const Arm& a : n.arms) collect_bus(a.body, out);
    }
}

// The entry points of the given bus steps, in ascending order.
std::vector<EntryPoint> entry_points(const std::vector<const Node*>& all) {
    std::vector<EntryPoint> points;
    for (const Node* n : all) {
        // A locked write has no redo point of its own and a locked read no continue point. Equal
        // numbers sort with the continue point before the redo point.
        if (n->lock != Lock::Write) points.push_back({n->redo, true});
        if (n->lock != Lock::Read) points.push_back({n->cont, false});
    }
    std::sort(points.begin(), points.end(), [](const EntryPoint& a, const EntryPoint& b) {
        return a.number != b.number ? a.number < b.number : a.redo < b.redo;
    });
    return points;
}

}  // namespace

std::vector<EntryPoint> entry_points(const State& s) {
    std::vector<const Node*> all;
    collect_bus(s.body.nodes, all);
    return entry_points(all);
}

// Numbers the accesses in depth-first order along next, so an earlier arm's accesses are numbered
// before a later arm's. Example: two plain accesses in sequence get redo/cont 1/2 and 3/4, and
// highest is 4.
int number_accesses(State& s) {
    Cfg g = lower(s);
    std::vector<char> seen(g.items.size(), 0);
    int next = 1, lock = 0;
    std::function<void(int)> visit = [&](int i) {
        if (seen[size_t(i)]) return;
        seen[size_t(i)] = 1;
        const Cfg::Item& it = g.items[size_t(i)];
        if (is_access(it)) {
            Node* n = const_cast<Node*>(it.node);
            switch (n->lock) {
                case Lock::None:
                    n->redo = next;
                    n->cont = next + 1;
                    next += 2;
                    break;
                case Lock::Read:
                    n->redo = next;
                    n->cont = next + 1;
                    // A locked read takes four numbers; the locked write that follows reuses the
                    // read's redo number and takes the fourth as its continue point. Example: a
                    // locked read at 5 gets 5/6, its write 5/8, and the next access starts at 9.
                    lock = next;
                    next += 4;
                    break;
                case Lock::Write:
                    n->redo = lock;
                    n->cont = lock + 3;
                    break;
            }
        }
        for (int nx : it.next) visit(nx);
    };
    visit(0);
    // The last number given out, 0 for a state without accesses.
    s.highest = next - 1;
    return s.highest;
}

std::vector<int> start_resume_numbers(const State& s) {
    Cfg g = lower(s);
    // Walk states: (item, the value known in m_t or -1).
    std::set<std::pair<int, int>> seen;
    // Unlike walk_paths, this walk keeps only the item and the known m_t, so it sees which
    // accesses are reachable from the entry when branches on a known m_t skip arms.
    std::vector<std::pair<int, int>> todo{{0, -1}};
    std::vector<const Node*> reached;
    while (!todo.empty()) {
        std::pair<int, int> w = todo.back();
        todo.pop_back();
        if (!seen.insert(w).second) continue;
        const Cfg::Item& it = g.items[size_t(w.first)];
        int known = w.second;
        if (it.op == Cfg::Op::Step) {
            if (it.node->kind == Kind::Bus) reached.push_back(it.node);
            known = known_t_after(*it.node, known);
        }
        for (int nx : successors(it, known)) todo.push_back({nx, known});
    }
    std::vector<int> r;
    for (const EntryPoint& e : entry_points(reached)) r.push_back(e.number);
    // A bus step reached with several m_t values is listed more than once; after the sort, unique
    // keeps each number once.
    r.erase(std::unique(r.begin(), r.end()), r.end());
    return r;
}

// The entry points of every bus step in the body, reachable from the entry or not.
std::vector<int> storable_resume_numbers(const State& s) {
    std::vector<int> r;
    for (const EntryPoint& e : entry_points(s)) r.push_back(e.number);
    return r;
}

}  // namespace gen
