// The call values window: names in ascending order, and no rows without details.

#include "inspect/QZCallDetailWindowController.h"

#include <QLocale>
#include <QTableView>

#include <gtest/gtest.h>

TEST(QZCallDetailWindowControllerTest, NamesAscendingUpperCaseFirst)
{
    QZCallDetailWindowController window;
    window.setCallDetails(QZCallDetailWindowController::Details{{"Fmed", 41.5f}, {"Dfm", 3.0f}, {"FMod", 42.25f}});
    window.reloadData();
    const QAbstractItemModel* model = window.detailTableView()->model();
    ASSERT_EQ(model->rowCount(), 3);
    QStringList names;
    for (int r = 0; r < 3; ++r)
        names << model->index(r, 0).data().toString();
    // The order goes by character code, upper case before lower: 'M' sorts before 'm', so FMod
    // comes before Fmed.
    EXPECT_EQ(names, QStringList({"Dfm", "FMod", "Fmed"}));
    EXPECT_EQ(model->index(1, 1).data().toString(), QLocale().toString(42.25, 'g', 6));

    // A missing set of details must clear the three old rows in the same model, and an empty set
    // must leave none either.
    window.showDetails(std::nullopt);
    EXPECT_EQ(model->rowCount(), 0);
    window.showDetails(QZCallDetailWindowController::Details{});
    EXPECT_EQ(model->rowCount(), 0);
}
