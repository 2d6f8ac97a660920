#pragma once
// ardilon2Document: the read-only window of a measurement table ("ardilon2" or "csv"). One face is a
// table of all rows with an Average row last; the other a dot graph of two number columns chosen in
// two pop-ups (x starts on the first number column, y on the third). The file is never written.
//
// Made by the document controller for a path (`open`), or from a table in memory. A top-level
// window that owns its host, model and data; main thread.

#include "inspect/core/Ardilon2GraphSource.h"
#include "inspect/core/Ardilon2Table.h"

#include <QWidget>

#include <memory>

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

    // Reads `path` and makes its window (not shown); no window and a message in `error` (naming
    // the file, then the reason) when the file cannot be read as a table.
    static std::unique_ptr<ardilon2Document> open(const QString& path, QString* error);

    explicit ardilon2Document(Ardilon2Table table, const QString& title = {}, QWidget* parent = nullptr);
    ~ardilon2Document() override;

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

private:
    void setupGraph();
    void setupTableColumns();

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
};
