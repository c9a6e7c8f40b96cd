// Lowering of a state's nested nodes to a flat control-flow graph.
#include "cfg.h"

namespace gen {

namespace {

struct Lowering {
    Cfg g;
    std::vector<int> gotos;  // items that jump to a label

    int push(Cfg::Op op, const Node* n) {
        g.items.push_back({op, n, {}});
        return int(g.items.size()) - 1;
    }

    void emit(const std::vector<Node>& seq) {
        for (const Node& n : seq) {
            switch (n.kind) {
                case Kind::Goto: gotos.push_back(push(Cfg::Op::Jump, &n)); break;
                case Kind::Exit: push(Cfg::Op::Exit, &n); break;
                case Kind::Branch: {
                    int b = push(Cfg::Op::Branch, &n);
                    std::vector<int> starts, ends;
                    for (const Arm& a : n.arms) {
                        starts.push_back(int(g.items.size()));
                        emit(a.body);
                        ends.push_back(push(Cfg::Op::Jump, nullptr));
                    }
                    int join = int(g.items.size());
                    for (int e : ends) g.items[size_t(e)].next = {join};
                    g.items[size_t(b)].next = starts;
                    break;
                }
                default: {
                    int i = push(Cfg::Op::Step, &n);
                    g.items[size_t(i)].next = {i + 1};
                    if (n.kind == Kind::Label) g.labels.emplace(n.text, i);
                    break;
                }
            }
        }
    }
};

}  // namespace

Cfg lower(const State& s) {
    Lowering l;
    l.emit(s.body.nodes);
    l.push(Cfg::Op::FallOff, nullptr);
    for (int j : l.gotos) {
        const std::string& target = l.g.items[size_t(j)].node->text;
        auto it = l.g.labels.find(target);
        if (it == l.g.labels.end())
            l.g.unknown_gotos.push_back(target);
        else
            l.g.items[size_t(j)].next = {it->second};
    }
    return l.g;
}

}  // namespace gen
