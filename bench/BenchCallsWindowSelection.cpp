// Selecting calls in the calls window as a user does, with 12 000 and 80 000 calls, the overlay
// display (display 0) or the call view (display 1) shown beside the table:
//  - BM_CallsWindowSelectBlock: a click on the first row, then a Shift-click on row 10 000 (rows
//    0 … 9 999 selected at once);
//  - BM_CallsWindowExtendSelection: with that block selected, one Shift-Down (one row more).
// Each measures from the click or key until the window has drawn the new selection and gone on
// for a moment. Counters: main_thread_blocked_ms, the longest time the window's thread kept an
// event waiting; main_thread_blocked_total_ms, the stretches of over 50 ms added up.

#include "BenchManyCalls.h"
#include "BenchWatches.h"

#include "app/SoundDocController.h"
#include "calls/CallsFile.h"
#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/QZCallsDocument.h"

#include <QAbstractButton>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <functional>

namespace {

constexpr int kBlock = 10'000;
// How long the window goes on after the selection has changed before the watch stops.
constexpr int kAfterMs = 500;

void turnFor(int ms)
{
    benchwatch::turnUntil([] { return false; }, ms);
}

// A calls window showing a file of `count` calls and display `segment`; null (the benchmark
// skipped) when it could not be opened.
struct SelectionScene {
    QTemporaryDir dir;
    SoundDocController controller;
    QPointer<QZCallsDocument> doc;

    bool open(benchmark::State& state, int count, int segment)
    {
        const QString path = dir.filePath(QStringLiteral("night.qzCalls"));
        if (!callsfile::write(path, benchsupport::manyCalls(count))) {
            state.SkipWithError("the calls file could not be written");
            return false;
        }
        QString error;
        doc = controller.openCallsDocument(path, &error);
        if (!doc || !benchwatch::turnUntil([this, count] {
                return doc && !doc->isWorking() && doc->callMeasures().size() == size_t(count);
            })) {
            state.SkipWithError("the calls file was not read");
            return false;
        }
        doc->windowController()->segmentButton(segment)->click();
        turnFor(500);
        return true;
    }
    ~SelectionScene()
    {
        if (!doc)
            return;
        doc->setEdited(false);
        doc->close();
        benchwatch::turnUntil([this] { return !doc; }, 30000);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QTableView* table() const { return doc->windowController()->callTable(); }
    int selectedRows() const { return int(doc->selectedCall().indexes().size()); }

    // A click on `row` of the table, with `modifiers` held, scrolled into view first.
    void clickRow(int row, Qt::KeyboardModifiers modifiers)
    {
        QTableView* t = table();
        t->scrollTo(t->model()->index(row, 0));
        QApplication::processEvents();
        const QPoint at = t->visualRect(t->model()->index(row, 0)).center();
        const QPointF global = t->viewport()->mapToGlobal(QPointF(at));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton,
            Qt::LeftButton, modifiers);
        QApplication::sendEvent(t->viewport(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton,
            Qt::NoButton, modifiers);
        QApplication::sendEvent(t->viewport(), &release);
    }
    void key(int key, Qt::KeyboardModifiers modifiers)
    {
        QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : table();
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(focus, &release);
    }
};

void report(benchmark::State& state, benchwatch::BlockWatch& blocked)
{
    turnFor(kAfterMs);
    blocked.stop();
    state.counters["main_thread_blocked_ms"] = blocked.longestMs();
    state.counters["main_thread_blocked_total_ms"] = blocked.totalMs();
}

} // namespace

namespace {

// Rows 0 … kBlock − 1 clicked and Shift-clicked (`withBlock`) or row 0 clicked, then `act` given
// as the user gives it, watched until the document holds `rows` selected rows.
void measureSelection(benchmark::State& state, bool withBlock,
    const std::function<void(SelectionScene&)>& act, int rows)
{
    SelectionScene scene;
    if (!scene.open(state, int(state.range(0)), int(state.range(1))))
        return;
    for (auto _ : state) {
        state.PauseTiming();
        scene.table()->setFocus();
        scene.clickRow(0, Qt::NoModifier);
        if (withBlock)
            scene.clickRow(kBlock - 1, Qt::ShiftModifier);
        else
            scene.table()->scrollTo(scene.table()->model()->index(kBlock - 1, 0));
        turnFor(500);
        benchwatch::BlockWatch blocked;
        blocked.start();
        state.ResumeTiming();
        act(scene);
        const bool selected
            = benchwatch::turnUntil([&] { return scene.selectedRows() == rows; }, 60000);
        state.PauseTiming();
        report(state, blocked);
        state.ResumeTiming();
        if (!selected) {
            state.SkipWithError("the rows were not selected");
            break;
        }
    }
}

} // namespace

static void BM_CallsWindowSelectBlock(benchmark::State& state)
{
    measureSelection(
        state, false, [](SelectionScene& scene) { scene.clickRow(kBlock - 1, Qt::ShiftModifier); },
        kBlock);
}
BENCHMARK(BM_CallsWindowSelectBlock)
    ->ArgNames({"calls", "display"})
    ->ArgsProduct({{12'000, 80'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

static void BM_CallsWindowExtendSelection(benchmark::State& state)
{
    measureSelection(
        state, true, [](SelectionScene& scene) { scene.key(Qt::Key_Down, Qt::ShiftModifier); },
        kBlock + 1);
}
BENCHMARK(BM_CallsWindowExtendSelection)
    ->ArgNames({"calls", "display"})
    ->ArgsProduct({{12'000, 80'000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
