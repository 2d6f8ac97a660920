/*
 * Shows a set of named values as a read-only table in a separate window. showDetails stores the
 * new details, rebuilds the rows from them and brings the window forward; setCallDetails alone
 * leaves the table unchanged until reloadData runs.
 */
#include "inspect/QZCallDetailWindowController.h"

#include "framework/WindowPlacement.h"

#include "calls/FloatText.h"

#include <QDebug>
#include <QHeaderView>
#include <QLocale>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

QZCallDetailWindowController::QZCallDetailWindowController(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(tr("Call values"));
    m_model = new QStandardItemModel(0, 2, this);
    m_model->setHorizontalHeaderLabels({tr("Parameter"), tr("Value")});
    m_detailTableView = new QTableView(this);
    m_detailTableView->setObjectName(QStringLiteral("detailTableView"));
    m_detailTableView->setModel(m_model);
    m_detailTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_detailTableView->verticalHeader()->hide();
    m_detailTableView->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_detailTableView);
    resize(260, 420);
}

QZCallDetailWindowController::~QZCallDetailWindowController()
{
    qInfo().noquote() << "Deinit QZCallDetailWindowController";
}

void QZCallDetailWindowController::reloadData()
{
    // Removing the rows keeps the column headers, which clear() would drop as well. Without
    // details the table then stays empty.
    m_model->removeRows(0, m_model->rowCount());
    if (!m_callDetails)
        return;
    // Sorted as QMap sorts its keys, upper case first: "Dfm", "FMod", "Fmed".
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    for (auto it = m_callDetails->cbegin(); it != m_callDetails->cend(); ++it) {
        auto* name = new QStandardItem(it.key());
        auto* value = new QStandardItem(floattext::plain(double(it.value()), 6, locale));
        value->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The model takes ownership of both items.
        m_model->appendRow({name, value});
    }
}

void QZCallDetailWindowController::showDetails(std::optional<Details> details)
{
    // Stored first, since reloadData reads the member.
    setCallDetails(std::move(details));
    reloadData();
    windowplacement::showOnScreen(this, parentWidget());
    activateWindow();
}
