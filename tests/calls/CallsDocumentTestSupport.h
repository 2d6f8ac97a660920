#pragma once
// Fixtures of the calls document tests: calls made to measure, a calls file written to a temporary
// folder and opened as a document with its window, and pixel helpers.

#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"
#include "support/TestSupport.h"
#include "support/WindowWaits.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QImage>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <vector>

namespace callsdoctest {

struct CallSpec {
    CallSpec(float start_ = 0, float size_ = 5, float sFreq_ = 80, float eFreq_ = 40, std::vector<float> curve_ = {})
        : start(start_), size(size_), sFreq(sFreq_), eFreq(eFreq_), curve(std::move(curve_))
    {
    }
    float start = 0;
    float size = 5;
    float sFreq = 80;
    float eFreq = 40;
    std::vector<float> curve; // "Freq1", "Freq2", … in kHz, one every 0.1 ms
    std::optional<CallMeasurements::Values> identData;
    QString species;
    float prob = 0;
};

inline CallMeasurements makeCall(const CallSpec& s, int number)
{
    CallMeasurements::Values v{{QStringLiteral("Start"), s.start},
        {QStringLiteral("Size"), s.size},
        {QStringLiteral("SFreq"), s.sFreq},
        {QStringLiteral("EFreq"), s.eFreq}};
    for (size_t i = 0; i < s.curve.size(); ++i) {
        v.insert(QStringLiteral("Time%1").arg(i + 1), 0.1f * float(i + 1));
        v.insert(QStringLiteral("Freq%1").arg(i + 1), s.curve[i]);
    }
    return CallMeasurements(v, number, s.species, s.prob, 0.0f, s.identData);
}

inline std::vector<CallMeasurements> makeCalls(const std::vector<CallSpec>& specs)
{
    std::vector<CallMeasurements> calls;
    for (size_t i = 0; i < specs.size(); ++i)
        calls.push_back(makeCall(specs[i], int(i + 1)));
    return calls;
}

// A calls document opened from a file written in a temporary folder, with its window made.
struct OpenDocument {
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<QZCallsDocument> doc = std::make_unique<QZCallsDocument>();

    explicit OpenDocument(const std::vector<CallMeasurements>& calls, const QString& name = QStringLiteral("night.qzCalls"))
    {
        path = dir.filePath(name);
        callsfile::write(path, calls);
        doc->setReferenceLibrary(std::nullopt);
        QString error;
        opened = doc->readFromFile(path, QStringLiteral("qzCalls"), &error);
        doc->makeWindowControllers();
        doc->window()->resize(1100, 560);
        doc->window()->show();
        QApplication::processEvents();
    }
    ~OpenDocument()
    {
        // The window goes with the document; close without asking.
        doc->setEdited(false);
    }
    CallsDocumentWindow* window() const { return doc->windowController(); }
    bool opened = false;
};

// The text of a table cell, by column identifier.
inline QString cell(const QZCallsDocument& doc, int row, const char* column)
{
    return doc.model()->cellText(row, QLatin1String(column));
}

// Selects exactly `rows` in the document's table.
inline void selectRows(OpenDocument& d, const QList<int>& rows)
{
    QItemSelectionModel* sel = d.window()->callTable()->selectionModel();
    sel->clearSelection();
    for (int r : rows)
        sel->select(d.doc->model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

inline bool isGreen(QColor c)
{
    return c.green() > c.red() + 40 && c.green() > c.blue() + 40;
}

inline bool isRed(QColor c)
{
    return c.red() > c.green() + 40 && c.red() > c.blue() + 40;
}

// Closes the next message box shown during the test (a window-modal message the code under test
// shows and waits on) and keeps its text.
inline void closeNextModal(QString* text)
{
    testsupport::onNextMessageBox([text](QMessageBox& box) {
        if (text)
            *text = box.text();
        box.close();
    });
}

// The window's menu command named `text` (without its "&"); none when there is no such command.
inline QAction* menuAction(QWidget* window, const QString& text)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text().remove(u'&') == text)
            return a;
    return nullptr;
}

// A calls document opened on `path` with its window shown, as the program opens one; it deletes
// itself when it closes.
inline QPointer<QZCallsDocument> openShown(const QString& path, QString* error = nullptr)
{
    auto* doc = new QZCallsDocument;
    doc->setReferenceLibrary(std::nullopt);
    QString message;
    if (!doc->readFromFile(path, QStringLiteral("qzCalls"), &message)) {
        if (error)
            *error = message;
        delete doc;
        return nullptr;
    }
    doc->makeWindowControllers();
    doc->window()->resize(1100, 560);
    doc->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(doc->window()));
    return doc;
}

// Closes as File ▸ Close does; whether a question was asked comes back.
inline bool closeAsked(QPointer<QZCallsDocument>& doc)
{
    testsupport::MessageBoxAnswers answers({QMessageBox::Discard});
    menuAction(doc->window(), QStringLiteral("Close"))->trigger();
    EXPECT_TRUE(QTest::qWaitFor([&doc] { return doc.isNull(); }, 5000));
    return !answers.asked.isEmpty();
}

} // namespace callsdoctest
