// The rewind ring: storage only while rewind is on, the count and byte
// bounds, and stepping back newest first.
#include <gtest/gtest.h>

#include <random>

#include "tests/support/state_fixture.h"

namespace {

void rewind_on(int mb = 64) {
    fe.set.rewind = 1;
    fe.set.rewind_mb = mb;
    fe.features[FEATURE_REWIND] = 1;
    fe_rewind_reset();
}

std::string noise(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (size_t i = 0; i + 4 <= n; i += 4) {
        uint32_t v = rng();
        memcpy(&s[i], &v, 4);
    }
    return s;
}

}  // namespace

TEST(Rewind, StorageOnlyWhileTheSettingAndTheFeatureAreOn) {
    state_fixture f;
    struct row {
        int setting, feature;
        bool storage;
    };
    const row rows[] = {{1, 1, true}, {1, 0, false}, {0, 1, false}, {0, 0, false}};
    for (const row& r : rows) {
        fe.set.rewind = r.setting;
        fe.set.rewind_mb = 16;
        fe.features[FEATURE_REWIND] = r.feature;
        fe.rewind.rewinding = 1;
        fe_rewind_reset();
        EXPECT_EQ(fe.rewind.entries != nullptr, r.storage) << r.setting << r.feature;
        EXPECT_EQ(fe.rewind.capacity, r.storage ? 4096 : 0);
        EXPECT_EQ(fe.rewind.budget, r.storage ? 16u << 20 : 0u);
        EXPECT_EQ(fe.rewind.rewinding, 1);  // the hotkey state is kept
        fe_rewind_capture();
        EXPECT_EQ(fe.rewind.count, r.storage ? 1 : 0);
    }
    // A reset empties the history.
    rewind_on();
    fe_rewind_capture();
    fe_rewind_reset();
    EXPECT_EQ(fe.rewind.count, 0);
    EXPECT_EQ(fe.rewind.bytes, 0u);
}

TEST(Rewind, TheByteBudgetDropsTheOldestButKeepsTheNewest) {
    state_fixture f;
    rewind_on(16);
    // The menu's limit at a sixteenth: 1 MiB, with snapshots of noise (which
    // does not compress) of 384 KiB, so two fit; one of 1.25 MiB stays alone.
    fe.rewind.budget = 1u << 20;
    for (unsigned k = 0; k < 3; ++k) {
        state_fixture::payload() = noise(384u << 10, k);
        fe_rewind_capture();
    }
    EXPECT_EQ(fe.rewind.count, 2);
    EXPECT_EQ(fe.rewind.head, 1);
    EXPECT_LE(fe.rewind.bytes, fe.rewind.budget);
    EXPECT_EQ(fe.rewind.bytes, fe.rewind.sizes[1] + fe.rewind.sizes[2]);
    state_fixture::payload() = noise(1280u << 10, 9);
    fe_rewind_capture();
    EXPECT_EQ(fe.rewind.count, 1);  // alone over the budget, but kept
    EXPECT_GT(fe.rewind.bytes, fe.rewind.budget);
    // The oldest snapshot is never loaded.
    EXPECT_EQ(fe_rewind_step(), 0);
    EXPECT_EQ(fe.rewind.count, 1);
    EXPECT_TRUE(state_fixture::loaded().empty());
}

TEST(Rewind, ACapturePastTheCapacityReplacesTheOldestAndStepsGoNewestFirst) {
    state_fixture f;
    rewind_on();
    for (int k = 0; k <= 4096; ++k) {
        state_fixture::payload() = "snapshot " + std::to_string(k);
        fe_rewind_capture();
    }
    EXPECT_EQ(fe.rewind.count, 4096);
    EXPECT_EQ(fe.rewind.head, 1);
    uint64_t sum = 0;
    for (int i = 0; i < 4096; ++i) sum += fe.rewind.sizes[i];
    EXPECT_EQ(fe.rewind.bytes, sum);
    int steps = 0;
    while (fe_rewind_step()) ++steps;
    EXPECT_EQ(steps, 4095);
    ASSERT_EQ(state_fixture::loaded().size(), 4095u);
    EXPECT_EQ(state_fixture::loaded().front(), "snapshot 4096");
    EXPECT_EQ(state_fixture::loaded().back(), "snapshot 2");
    EXPECT_EQ(fe.rewind.count, 1);  // "snapshot 1" stays
}

TEST(Rewind, ASnapshotTheGameRefusesIsStillRemoved) {
    state_fixture f;
    rewind_on();
    for (int k = 0; k < 3; ++k) {
        state_fixture::payload() = std::string(1000, char('a' + k));
        fe_rewind_capture();
    }
    state_fixture::refuse_loads() = true;
    EXPECT_EQ(fe_rewind_step(), 0);
    EXPECT_EQ(fe.rewind.count, 2);
    state_fixture::refuse_loads() = false;
    EXPECT_EQ(fe_rewind_step(), 1);
    EXPECT_EQ(state_fixture::loaded().back(), std::string(1000, 'b'));
    EXPECT_EQ(fe.rewind.bytes, fe.rewind.sizes[0]);
    // A game that cannot serialise itself skips the capture.
    fe.adapter.save_state = [](size_t*) -> void* { return nullptr; };
    fe_rewind_capture();
    EXPECT_EQ(fe.rewind.count, 1);
}

// The budget is a limit the ring may reach: with a budget of exactly three
// snapshots three are kept, one byte less keeps two.
TEST(Rewind, ABudgetOfExactlyThreeSnapshotsKeepsThree) {
    const struct {
        int64_t slack;  // bytes added to three snapshots' size
        int kept;
    } rows[] = {{0, 3}, {-1, 2}, {1, 3}};
    for (const auto& r : rows) {
        state_fixture f;
        rewind_on(16);
        state_fixture::payload() = noise(4096, 1);  // every snapshot the same size
        fe_rewind_capture();
        const uint64_t one = fe.rewind.sizes[0];
        ASSERT_GT(one, 4096u);
        fe.rewind.budget = uint64_t(int64_t(3 * one) + r.slack);
        for (int k = 0; k < 4; ++k) fe_rewind_capture();
        EXPECT_EQ(fe.rewind.count, r.kept) << r.slack;
        EXPECT_EQ(fe.rewind.bytes, uint64_t(r.kept) * one) << r.slack;
        EXPECT_LE(fe.rewind.bytes, fe.rewind.budget) << r.slack;
    }
}
