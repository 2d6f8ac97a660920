#pragma once
// ardilon2Document: the read-only window of a measurement table ("ardilon2" or "csv"). One face is a
// table of all rows with an Average row last; the other a dot graph of two number columns chosen in
// two pop-ups (x starts on the first number column, y on the third). The file is never written.
//
// Made by the document controller for a path (`open`), or from a table in memory. A top-level
// window that owns its host, model and data; main thread.

#include "inspect/core/Ardilon2GraphSource.h"
#include "framework/core/DocumentJobs.h"
#include "inspect/core/Ardilon2Table.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class ProgressController;
class QAbstractItemModel;
class QComboBox;
class QPushButton;
class QTabWidget;
class QTableView;
class Ardilon2TableModel;
class VRXGraphViewController;
class VRXXYGraph;

class ardilon2Document : public QWidget {
    Q_OBJECT
public:
    // The file extensions this window opens.
    static QStringList fileExtensions() { return {QStringLiteral("ardilon2"), QStringLiteral("csv")}; }
    // The open dialog's filter for these files.
    static QString openFilter();

    // Makes the window of `path` (not shown); no window and a message in `error` (naming the file,
    // then the reason) when the file cannot be read as a table. A small file is read here; a larger
    // one (kBackgroundBytes and more) is read and parsed on the thread pool while the window shows
    // a progress sheet, whose Cancel closes the window; if it then turns out to be no table, the
    // window says so and closes.
    static std::unique_ptr<ardilon2Document> open(const QString& path, QString* error);
    static constexpr qint64 kBackgroundBytes = 256 * 1024;

    explicit ardilon2Document(Ardilon2Table table, const QString& title = {}, QWidget* parent = nullptr);
    ~ardilon2Document() override;

    // Whether the table is still being read, or its rows and columns are still being handed to
    // the view.
    bool isReading() const;
    // The progress sheet while the table is read, or null.
    ProgressController* progressSheet() const;

    const QString& filePath() const { return m_filePath; }
    std::shared_ptr<const Ardilon2Table> table() const;

    QTableView* dataTable() const { return m_dataTable; }
    QTabWidget* tabDisplay() const { return m_tabDisplay; }
    QPushButton* displayButton() const { return m_displayButton; }
    QComboBox* xAxisPopup() const { return m_xAxisPopup; }
    QComboBox* yAxisPopup() const { return m_yAxisPopup; }
    VRXGraphViewController* graphViewController() const { return m_graphViewController; }
    VRXXYGraph* xyGraph() const { return m_xyGraph; }
    const Ardilon2GraphSource& graphSource() const { return m_source; }
    Ardilon2TableModel* tableModel() const { return m_model; }

    // Redraws the graph from the pop-ups' columns.
    void updateGraph();
    // Switches between the table and the graph; the button names the face it switches to.
    void toggleDisplay();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setupGraph();
    void setupTableColumns();
    // Shows `table` in the table, the pop-ups and the graph.
    void installTable(std::shared_ptr<const Ardilon2Table> table);
    void startReading(const QString& path);
    void readingEnded(std::shared_ptr<std::optional<Ardilon2Table>> table, const QString& error);

    QString m_filePath;
    Ardilon2GraphSource m_source;
    Ardilon2TableModel* m_model = nullptr;
    QTableView* m_dataTable = nullptr;
    QTabWidget* m_tabDisplay = nullptr;
    QPushButton* m_displayButton = nullptr;
    QComboBox* m_xAxisPopup = nullptr;
    QComboBox* m_yAxisPopup = nullptr;
    VRXGraphViewController* m_graphViewController = nullptr;
    VRXXYGraph* m_xyGraph = nullptr;
    QAbstractItemModel* m_columnNames = nullptr; // the pop-ups' items: the columns from 3 on
    QPointer<ProgressController> m_sheet;
    DocumentJobs* m_jobs;
    DocumentJobs::Slot m_readJob {*m_jobs};
};
