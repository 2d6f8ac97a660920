// Rows of the call list: type colour and text, highlight, last column and enlarged rows.

#include "FakeCallSource.h"

#include "inspect/CallListItem.h"
#include "inspect/CallListModel.h"

#include <QApplication>
#include <QStyleOptionViewItem>

#include <gtest/gtest.h>

using inspecttest::makeCall;

namespace {

// Checks the content of call list rows as plain data, without painting them. Rows loads a
// CallListModel with the given calls, and row() passes one model index, a selected flag and the
// application palette to CallListItem::rowFor. The result is computed anew on each row() call, so
// a test can change the model's last column or row height, or the default locale, and see the
// effect in the next row it asks for.
struct Rows {
    CallListModel model;
    std::vector<CallMeasurements> calls;
    explicit Rows(std::vector<CallMeasurements> c, bool colored)
        : calls(std::move(c))
    {
        model.setColored(colored);
        model.setCalls(sharedcalls::make(calls));
    }
    CallListItem::Row row(int i, bool selected = false) const
    {
        return CallListItem::rowFor(model.index(i), selected, QApplication::palette());
    }
};

TEST(CallListItemTest, TypeColourAndText)
{
    CallMeasurements fmqcf = makeCall(1, 0, 4, 60, 40);
    fmqcf.callType = 2;
    CallMeasurements other = makeCall(2, 100, 4, 60, 40);
    other.callType = 4;
    CallMeasurements none = makeCall(3, 200, 4, 60, 40);
    none.callType.reset();

    Rows off({fmqcf}, false);
    // An invalid QColor stands for "no background", so the test asks for isValid() instead of
    // comparing with some default colour.
    EXPECT_FALSE(off.row(0).background.isValid()) << "colouring absent: no colour";
    EXPECT_EQ(off.row(0).typeText, "");

    Rows on({fmqcf, other, none}, true);
    const QColor green = on.row(0).background;
    EXPECT_EQ(green.rgb(), QColor(52, 199, 89).rgb());
    // The tolerance leaves room for alpha kept in 8 bits: 0.1 * 255 = 25.5 becomes 25 or 26, that
    // is 0.098 or 0.102. The rgb() comparison above ignores alpha, so it needs this separate
    // check.
    EXPECT_NEAR(green.alphaF(), 0.1, 0.005);
    EXPECT_EQ(on.row(0).typeText, "fm-qcf");
    EXPECT_NE(on.row(0, true).background, green) << "selected: the highlight";
    EXPECT_EQ(on.row(0, false).background, green) << "deselected: the type colour again";
    EXPECT_FALSE(on.row(1).background.isValid()) << "type 4 unchanged";
    EXPECT_EQ(on.row(1).typeText, "");
    EXPECT_FALSE(on.row(2).background.isValid());
    // Each row shows its own call's type, whatever row was drawn before.
    EXPECT_EQ(on.row(0).typeText, "fm-qcf");
}

TEST(CallListItemTest, LastColumn)
{
    CallMeasurements call = makeCall(1, 12.5, 4, 60, 40);
    call.kneeFreq.reset();
    call.medianFreq = 47;
    call.middleFreq = 52;
    Rows rows({call}, false);
    struct Case {
        int column;
        QString shown;
    };
    // Column 3 meets the knee frequency that was reset, and a missing value shows as "0.0", not as
    // an empty cell. Columns 6 and 7 both expect the 52 set as middleFreq.
    for (const Case& c : {Case {3, "0.0"}, Case {5, "47.0"}, Case {6, "52.0"}, Case {7, "52.0"}}) {
        rows.model.setLastColumn(c.column);
        EXPECT_EQ(rows.row(0).fields[5], c.shown) << c.column;
    }
    EXPECT_EQ(rows.row(0).fields[0], "12.50");
    EXPECT_EQ(rows.row(0).fields[1], "4.00");
}

TEST(CallListItemTest, NumbersInTheUsersLocale)
{
    CallMeasurements call = makeCall(1, 12.5, 4, 60.3, 40);
    call.speciesProb = 0.75f;
    Rows rows({call}, false);
    // The probability is part of the supplement, which an enlarged row fills.
    rows.model.toggleHeight(0);
    struct Case {
        QLocale locale;
        QStringList fields; // start, duration, start frequency
        QString probability;
    };
    const Case cases[] = {
        {QLocale::c(), {"12.50", "4.00", "60.3"}, "Prob 0.75"},
        {QLocale(QLocale::German, QLocale::Germany), {"12,50", "4,00", "60,3"}, "Prob 0,75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale.name().toStdString());
        testsupport::ScopedDefaultLocale scoped(c.locale);
        // The row must be built while the scoped locale is in force, because the numbers become
        // text inside rowFor.
        const CallListItem::Row row = rows.row(0);
        EXPECT_EQ(row.fields.mid(0, 3), c.fields);
        EXPECT_TRUE(row.supplement.contains(c.probability))
            << row.supplement.join(" | ").toStdString();
    }
}

TEST(CallListItemTest, EnlargedRows)
{
    Rows rows({makeCall(1, 0, 4, 60, 40)}, false);
    CallListItem item;
    QStyleOptionViewItem option;
    // The normal height is measured first and serves as the baseline, so no pixel value that
    // depends on the font is written into the test.
    const int height = item.sizeHint(option, rows.model.index(0)).height();
    rows.model.toggleHeight(0);
    EXPECT_EQ(item.sizeHint(option, rows.model.index(0)).height(),
        height + CallListItem::kSupplementHeight);
    const auto selected = rows.row(0, true);
    EXPECT_FALSE(selected.supplement.isEmpty());
    EXPECT_EQ(selected.supplementColor, QApplication::palette().color(QPalette::HighlightedText));
    EXPECT_EQ(rows.row(0).supplementColor, QApplication::palette().color(QPalette::Text));
    rows.model.toggleHeight(0);
    EXPECT_EQ(item.sizeHint(option, rows.model.index(0)).height(), height);
    rows.model.toggleHeight(5); // no such row
}

} // namespace
