// Drives the menus of a harness run one step per loop turn and reads the
// rows the pages list (through fe_row_hook): the rows a step sees are those
// drawn in the turn before it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/frontend/harness.h"

struct menu_row {
    int page, index;
    std::string label, value, hint;
    bool has_value, enabled;
};

struct menu_script {
    std::vector<std::function<void()>> steps;
    std::vector<menu_row> rows;
    size_t next = 0;
    int first_turn = 2;  // the start-up turns are left alone
    std::function<void()> each_turn;  // run at the start of every turn, before the step

    static menu_script*& current() {
        static menu_script* s = nullptr;
        return s;
    }

    // Runs the steps on h and quits after the last one.
    int run(harness& h, std::vector<std::string> args) {
        current() = this;
        fe_row_hook = [](int page, int index, const char* label, const char* value, int enabled, const char* hint) {
            // A page drawn again in one turn lists its rows again.
            auto& rows = current()->rows;
            auto of_page = [page](const menu_row& r) { return r.page == page; };
            if (index == 0) rows.erase(std::remove_if(rows.begin(), rows.end(), of_page), rows.end());
            rows.push_back(
                {page, index, label ? label : "", value ? value : "", hint ? hint : "", value != nullptr, enabled != 0});
        };
        h.script = [this](int turn) {
            if (each_turn) each_turn();
            if (turn >= first_turn) {
                if (next < steps.size())
                    steps[next++]();
                else
                    push_quit();
            }
            rows.clear();
        };
        int rc = h.run(std::move(args));
        fe_row_hook = nullptr;
        current() = nullptr;
        return rc;
    }

    void then(std::function<void()> step) { steps.push_back(std::move(step)); }
    void wait(int turns) {
        for (int i = 0; i < turns; ++i) then([] {});
    }

    // The row of the page on top with this label (null when not listed).
    const menu_row* row(const std::string& label) const {
        for (const auto& r : rows)
            if (r.label == label && r.page == fe_top_page()) return &r;
        return nullptr;
    }
    std::string listing() const {
        std::string s;
        for (const auto& r : rows) s += "  [" + r.label + "] " + r.value + "\n";
        return s;
    }
    // "label=value" of every row of the page on top, in order ("label" alone
    // for a row without a value; "!" marks a disabled row).
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (const auto& r : rows)
            if (r.page == fe_top_page())
                out.push_back((r.enabled ? "" : "!") + r.label + (r.has_value ? "=" + r.value : ""));
        return out;
    }

    void select(const std::string& label) {
        const menu_row* r = row(label);
        if (!r) {
            ADD_FAILURE() << "no row \"" << label << "\" on page " << fe_top_page() << ":\n" << listing();
            return;
        }
        fe.menu.selected[r->page] = r->index;
    }
    // Selects a row (scrolled into view at the end of that turn), presses
    // keys on it in the next turn, and lets the turn after that draw what
    // follows.
    void press(const std::string& label, std::vector<int> keys = {SDL_SCANCODE_RETURN}) {
        then([this, label] { select(label); });
        then([keys] {
            for (int k : keys) push_key(k);
        });
        wait(1);
    }
    void key(int scancode) {
        then([scancode] { push_key(scancode); });
        wait(1);
    }
};
