/*
 * Checks a selection of table rows that is kept as sorted runs with both ends included. Rows or
 * spans in any order go in, and the tests read them back as runs, single rows, a count and the
 * neighbours that Tab steps to. A selection that was never made and one that was cleared are both
 * empty but must stay distinct. The difference between two selections is checked against fixed
 * cases and then against random ones, where both sides are turned into 64-bit masks and compared
 * by exclusive or.
 */
#include "calls/CallSelection.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

#include <cstdint>

using Span = CallSelection::Span;

namespace {

// The rows of `s` among rows 0 … 63 as bits: a second reading of the set, row by row.
uint64_t bits(const CallSelection& s)
{
    // One bit per row, so only rows 0 to 63 can be seen. The random test stays inside: its highest
    // row is 59 + 3 = 62.
    uint64_t out = 0;
    for (int row = 0; row < 64; ++row)
        if (s.contains(row))
            out |= uint64_t(1) << row;
    return out;
}

uint64_t bits(const QList<Span>& spans)
{
    // Overlapping spans vanish in the mask and a backwards one sets no bit, so a caller has to
    // check the form of the list separately.
    uint64_t out = 0;
    for (const Span& s : spans)
        for (int row = s.first; row <= s.last; ++row)
            out |= uint64_t(1) << row;
    return out;
}

} // namespace

TEST(CallSelectionRuns, RowsBecomeRunsThatNeitherOverlapNorTouch)
{
    const struct {
        const char* what;
        QList<Span> given;
        QList<Span> runs;
    } cases[] = {
        {"nothing", {}, {}},
        {"unsorted, touching", {{8, 9}, {0, 2}, {3, 3}, {6, 7}}, {{0, 3}, {6, 9}}},
        {"one inside another", {{2, 10}, {4, 5}}, {{2, 10}}},
        {"overlapping", {{2, 5}, {4, 8}}, {{2, 8}}},
        {"below row 0", {{-3, 1}, {-5, -2}}, {{0, 1}}},
        {"backwards", {{5, 4}}, {}},
    };
    for (const auto& c : cases) {
        const CallSelection s = CallSelection::spans(c.given);
        EXPECT_EQ(s.spans(), c.runs) << c.what;
        // Even an empty list of spans counts as a selection that was made, so it is cleared rather
        // than initial.
        EXPECT_FALSE(s.isInitial()) << c.what;
        EXPECT_EQ(s.isCallSelected(), !c.runs.isEmpty()) << c.what;
    }
    // Rows as a list give the same runs; duplicates and negative rows drop out.
    EXPECT_EQ(CallSelection::rows({5, 3, 4, 4, -1, 9}).spans(), (QList<Span> {{3, 5}, {9, 9}}));
    EXPECT_EQ(CallSelection::rows({5, 3, 4, 4, -1, 9}).indexes(), (QList<int> {3, 4, 5, 9}));
    EXPECT_EQ(CallSelection::rows({5, 3, 4, 4, -1, 9}), CallSelection::spans({{9, 9}, {3, 5}}));
}

TEST(CallSelectionRuns, FirstLastCountAndTheStepsOfTab)
{
    const CallSelection s = CallSelection::spans({{10, 19}, {3, 4}});
    EXPECT_EQ(s.count(), 12);
    EXPECT_EQ(s.first(), 3);
    EXPECT_EQ(s.last(), 19);
    // The argument is the number of rows. The row after the last selected one is 20, which exists
    // among 30 rows but not among 20, where the last row is 19.
    EXPECT_EQ(s.next(30), 20);
    EXPECT_EQ(s.next(20), std::nullopt);
    EXPECT_EQ(s.previous(), 2);
    for (int row : {2, 5, 9, 20})
        EXPECT_FALSE(s.contains(row)) << row;
    for (int row : {3, 4, 10, 15, 19})
        EXPECT_TRUE(s.contains(row)) << row;

    const CallSelection cleared = CallSelection::rows({});
    EXPECT_EQ(cleared.first(), std::nullopt);
    EXPECT_EQ(cleared.count(), 0);
    EXPECT_EQ(cleared.next(5), std::nullopt);
    // With no selection made yet, Tab starts at row 0; after a clearing it goes nowhere.
    EXPECT_EQ(CallSelection::none().next(5), 0);
    EXPECT_NE(cleared, CallSelection::none());
}

TEST(CallSelectionRuns, ChangedRowsAreThoseSelectedInExactlyOne)
{
    const struct {
        const char* what;
        CallSelection from;
        CallSelection to;
        QList<Span> changed;
    } cases[] = {
        {"the same", CallSelection::spans({{0, 9}}), CallSelection::spans({{0, 9}}), {}},
        {"none to cleared", CallSelection::none(), CallSelection::rows({}), {}},
        {"one row more", CallSelection::spans({{0, 9}}), CallSelection::spans({{0, 10}}),
            {{10, 10}}},
        {"four rows fewer", CallSelection::spans({{0, 9}}), CallSelection::spans({{0, 5}}),
            {{6, 9}}},
        {"across the anchor", CallSelection::spans({{3, 7}}), CallSelection::spans({{0, 3}}),
            {{0, 2}, {4, 7}}},
        {"next to each other", CallSelection::spans({{0, 4}}), CallSelection::spans({{5, 9}}),
            {{0, 9}}},
        {"two runs joined", CallSelection::spans({{0, 3}, {10, 12}}),
            CallSelection::spans({{2, 11}}), {{0, 1}, {4, 9}, {12, 12}}},
        {"cleared", CallSelection::spans({{2, 4}, {8, 8}}), CallSelection::rows({}),
            {{2, 4}, {8, 8}}},
    };
    // The difference does not depend on direction, so each case is also run with the two
    // selections swapped.
    for (const auto& c : cases) {
        EXPECT_EQ(CallSelection::changedRows(c.from, c.to), c.changed) << c.what;
        EXPECT_EQ(CallSelection::changedRows(c.to, c.from), c.changed) << c.what;
    }

    // Against the rows read one by one, for selections of a few runs each.
    QRandomGenerator random(7);
    // Each side gets zero to three spans of one to four rows, so empty, overlapping and touching
    // ones all can occur. The generator has a fixed seed, which makes a failing round repeatable.
    for (int round = 0; round < 500; ++round) {
        QList<Span> a, b;
        for (QList<Span>* spans : {&a, &b})
            for (int n = int(random.bounded(4)); n > 0; --n) {
                const int first = int(random.bounded(60));
                spans->append({first, first + int(random.bounded(4))});
            }
        const CallSelection from = CallSelection::spans(a), to = CallSelection::spans(b);
        const QList<Span> changed = CallSelection::changedRows(from, to);
        EXPECT_EQ(bits(changed), bits(from) ^ bits(to)) << round;
        // The masks cannot show order or overlap, so the list itself must have each run start
        // after the end of the one before.
        for (qsizetype i = 1; i < changed.size(); ++i)
            EXPECT_GT(changed[i].first, changed[i - 1].last) << round;
    }
}
