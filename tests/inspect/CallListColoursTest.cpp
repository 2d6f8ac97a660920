// The call list's colours by call type: a check box in the shown list writes "CallListColored",
// the rows take it up at once and at every fill, and a change made elsewhere shows too.

#include "FakeCallSource.h"
#include "InspectTestSupport.h"

#include "inspect/CallListController.h"
#include "inspect/CallListModel.h"
#include "inspect/CallListPopover.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using inspecttest::makeCall;

namespace {

struct List {
    List()
        : settings(dir.filePath(QStringLiteral("settings.plist")))
    {
        std::vector<CallMeasurements> calls;
        for (int i = 0; i < 3; ++i) {
            CallMeasurements c = makeCall(i + 1, 10 + 100 * i, 4, 60, 40);
            c.callType = 2; // fm-qcf: green at alpha 0.1
            calls.push_back(std::move(c));
        }
        source.callsModel().setCallMeasures(std::move(calls));
        popover = std::make_unique<CallListPopover>(&source, &settings);
        popover->detach();
        popover->resize(600, 520);
        popover->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover.get()));
    }
    CallListController* list() const { return popover->controller(); }
    // The first row as drawn: its background's green excess over red.
    int rowGreen() const
    {
        QListView* view = list()->callViewController();
        const QImage shot = view->viewport()->grab().toImage();
        const QRect row = view->visualRect(list()->model()->index(0));
        const QColor c = shot.pixelColor(row.right() - 5, row.center().y());
        return c.green() - c.red();
    }
    QTemporaryDir dir;
    SettingsStore settings;
    inspecttest::FakeCallSource source;
    std::unique_ptr<CallListPopover> popover;
};

} // namespace

TEST(CallListColours, CheckBoxColoursTheRowsAndWritesTheSetting)
{
    List l;
    QCheckBox* box = l.list()->coloredCheckbox();
    ASSERT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isChecked()); // absent: off
    EXPECT_FALSE(l.list()->model()->data(l.list()->model()->index(0), CallListModel::TypeTextRole).isValid());
    const int plain = l.rowGreen();

    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    EXPECT_TRUE(l.settings.boolSetting(DefaultsKey::CallListColored));
    EXPECT_EQ(l.list()->model()->data(l.list()->model()->index(0), CallListModel::TypeTextRole).toString(),
        QStringLiteral("fm-qcf"));
    EXPECT_GT(l.rowGreen(), plain);

    // Turned off elsewhere (another document's list): this list follows and its box too.
    l.settings.setValue(keyString(DefaultsKey::CallListColored), false);
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(l.list()->model()->isColored());

    // Stored while no event reached the list: the next fill reads it.
    {
        const QSignalBlocker quiet(&l.settings);
        l.settings.setValue(keyString(DefaultsKey::CallListColored), true);
    }
    l.list()->reloadCalls();
    EXPECT_TRUE(l.list()->model()->isColored());
    EXPECT_TRUE(box->isChecked());
}
