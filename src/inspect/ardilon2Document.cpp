#include "inspect/ardilon2Document.h"

#include "framework/ApplicationMenus.h"

#include "inspect/Ardilon2TableModel.h"
#include "inspect/VRXGraphView.h"
#include "inspect/VRXGraphViewController.h"

#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

QString ardilon2Document::openFilter()
{
    return tr("Measurement tables (*.ardilon2 *.csv)");
}

std::unique_ptr<ardilon2Document> ardilon2Document::open(const QString& path, QString* error)
{
    const QString localeDecimal = QLocale().decimalPoint();
    QString reason;
    auto table = ardilon2table::readFile(path, localeDecimal, &reason);
    if (!table) {
        if (error)
            *error = tr("The measurement table “%1” could not be opened. %2")
                         .arg(QFileInfo(path).fileName(), reason);
        return nullptr;
    }
    auto doc = std::make_unique<ardilon2Document>(std::move(*table), QFileInfo(path).fileName());
    doc->m_filePath = path;
    return doc;
}

ardilon2Document::ardilon2Document(Ardilon2Table table, const QString& title, QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setWindowTitle(title.isEmpty() ? tr("Measurement table") : title);
    // No menu bar: the close and quit keys of every window are given here.
    applicationmenus::installWindowKeys(*this);
    auto shared = std::make_shared<const Ardilon2Table>(std::move(table));
    m_source.setTable(shared);
    m_model = new Ardilon2TableModel(shared, this);

    m_tabDisplay = new QTabWidget(this);
    m_tabDisplay->tabBar()->hide();
    m_dataTable = new QTableView;
    m_dataTable->setModel(m_model);
    m_dataTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_dataTable->setSortingEnabled(true);
    // Sorting starts only when the user clicks a column header.
    m_dataTable->horizontalHeader()->setSortIndicatorShown(false);
    m_dataTable->verticalHeader()->setDefaultSectionSize(24);
    m_dataTable->verticalHeader()->hide();
    connect(m_dataTable->horizontalHeader(), &QHeaderView::sectionClicked, this,
        [this] { m_dataTable->horizontalHeader()->setSortIndicatorShown(true); });
    m_tabDisplay->addTab(m_dataTable, tr("Table"));

    auto* graphPage = new QWidget;
    auto* graphLayout = new QVBoxLayout(graphPage);
    auto* popups = new QHBoxLayout;
    m_xAxisPopup = new QComboBox;
    m_yAxisPopup = new QComboBox;
    popups->addWidget(new QLabel(tr("x:")));
    popups->addWidget(m_xAxisPopup);
    popups->addSpacing(12);
    popups->addWidget(new QLabel(tr("y:")));
    popups->addWidget(m_yAxisPopup);
    popups->addStretch();
    graphLayout->addLayout(popups);
    m_graphViewController = new VRXGraphViewController(new VRXGraphView(graphPage));
    graphLayout->addWidget(m_graphViewController->view(), 1);
    m_tabDisplay->addTab(graphPage, tr("Graphs"));

    m_displayButton = new QPushButton(tr("Graphs"));
    connect(m_displayButton, &QPushButton::clicked, this, &ardilon2Document::toggleDisplay);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(m_displayButton);
    top->addStretch();
    layout->addLayout(top);
    layout->addWidget(m_tabDisplay, 1);

    const QStringList& headers = m_model->table()->headers;
    for (int i = 3; i < headers.size(); ++i) {
        m_xAxisPopup->addItem(headers[i]);
        m_yAxisPopup->addItem(headers[i]);
    }
    if (m_yAxisPopup->count() > 2)
        m_yAxisPopup->setCurrentIndex(2);
    setupGraph();
    setupTableColumns();
    updateGraph();
    connect(m_xAxisPopup, &QComboBox::currentIndexChanged, this, &ardilon2Document::updateGraph);
    connect(m_yAxisPopup, &QComboBox::currentIndexChanged, this, &ardilon2Document::updateGraph);
    connect(m_model, &Ardilon2TableModel::tableReplaced, this,
        [this](std::shared_ptr<const Ardilon2Table> sorted) {
            m_source.setTable(std::move(sorted));
            m_graphViewController->redisplayGraphs();
        });
    resize(720, 480);
}

ardilon2Document::~ardilon2Document()
{
    qInfo().noquote() << "Deinit ardilon2Document";
}

std::shared_ptr<const Ardilon2Table> ardilon2Document::table() const
{
    return m_model->table();
}

void ardilon2Document::setupGraph()
{
    m_xyGraph = m_graphViewController->addParameterGraph(&m_source);
}

void ardilon2Document::setupTableColumns()
{
    const QStringList& headers = m_model->table()->headers;
    QHeaderView* header = m_dataTable->horizontalHeader();
    header->setMinimumSectionSize(30);
    // Each column is at least as wide as its header needs, the sort mark included (it shows once
    // the user sorts), within the column's largest width.
    const bool marked = header->isSortIndicatorShown();
    header->setSortIndicatorShown(true);
    for (int c = 0; c < headers.size(); ++c) {
        const bool first = headers[c] == headers.first();
        const int needed = header->sectionSizeHint(c);
        m_dataTable->setColumnWidth(c, std::clamp(needed, first ? 100 : 50, first ? 300 : 200));
    }
    header->setSortIndicatorShown(marked);
}

void ardilon2Document::updateGraph()
{
    m_source.setColumns(m_xAxisPopup->currentIndex() + 3, m_yAxisPopup->currentIndex() + 3);
    m_graphViewController->redisplayGraphs();
}

void ardilon2Document::toggleDisplay()
{
    if (m_tabDisplay->currentIndex() == 0) {
        m_tabDisplay->setCurrentIndex(1);
        m_displayButton->setText(tr("Table"));
        m_graphViewController->redisplayGraphs();
    } else {
        m_tabDisplay->setCurrentIndex(0);
        m_displayButton->setText(tr("Graphs"));
    }
}
