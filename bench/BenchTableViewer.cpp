// The measurement-table viewer opening a wide table (one header line and two rows of 1 000 000
// columns, about 10 MB), a long one (10 000 000 rows of two one-digit columns, 40 MB) and a
// comma-separated one whose first cell holds 50 MB: from the open command until the table shows in
// its window. Counters: main_thread_blocked_ms, the longest time
// the window's thread went without turning its event loop, and peak_bytes, how far the process's
// peak memory rose.

#include "BenchWatches.h"

#include "inspect/InspectActions.h"
#include "inspect/ardilon2Document.h"

#include <QApplication>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

QByteArray wideTable(int columns)
{
    QByteArray text;
    text.reserve(qsizetype(columns) * 16);
    for (int c = 0; c < columns; ++c)
        text += (c ? "\tc" : "c") + QByteArray::number(c);
    for (int r = 1; r <= 2; ++r) {
        text += '\n';
        for (int c = 0; c < columns; ++c)
            text += (c ? "\t" : "") + QByteArray::number(r + c % 7);
    }
    return text;
}

QByteArray longTable(int rows)
{
    QByteArray text = "Ruf\tDur";
    text.reserve(qsizetype(rows) * 4);
    for (int r = 1; r <= rows; ++r)
        text += '\n' + QByteArray::number(r % 10) + '\t' + QByteArray::number(r % 7);
    return text;
}

// A comma-separated table of a few rows whose first cell (a text column, shown as it is) holds
// `cellBytes` letters.
QByteArray hugeCellTable(int cellBytes)
{
    QByteArray text = "Datei,Art,Ruf,Dur\n";
    text.reserve(cellBytes + 256);
    text += QByteArray(cellBytes, 'a');
    text += ",Pip,1,3.5";
    for (int r = 2; r <= 4; ++r)
        text += "\nn.wav,Pip," + QByteArray::number(r) + ",4.5";
    return text;
}

void openTable(benchmark::State& state, const QByteArray& bytes, const QString& name)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            state.SkipWithError("the table could not be written");
            return;
        }
    }
    benchwatch::PeakWatch peak;
    benchwatch::BlockWatch blocked;
    double blockedMs = 0;
    double peakBytes = 0;
    for (auto _ : state) {
        peak.start();
        blocked.start();
        QString error;
        if (!inspectactions::openMeasurementTable(path, &error)) {
            state.SkipWithError(error.toStdString().c_str());
            return;
        }
        QPointer<ardilon2Document> doc;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* table = qobject_cast<ardilon2Document*>(top); table && table->filePath() == path)
                doc = table;
        while (doc && doc->isReading())
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // The window lays the table out and draws it.
        benchwatch::turnEventLoop(500);
        state.PauseTiming();
        blockedMs = std::max(blockedMs, blocked.stop());
        peakBytes = std::max(peakBytes, double(peak.rise()));
        if (!doc || doc->tableModel() == nullptr) {
            state.SkipWithError("no table window");
            return;
        }
        doc->close();
        benchwatch::turnEventLoop(300);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["main_thread_blocked_ms"] = blockedMs;
    state.counters["peak_bytes"] = peakBytes;
    state.SetBytesProcessed(state.iterations() * bytes.size());
}

} // namespace

static void BM_OpenWideTable(benchmark::State& state)
{
    openTable(state, wideTable(int(state.range(0))), QStringLiteral("wide.csv"));
}
BENCHMARK(BM_OpenWideTable)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static void BM_OpenLongTable(benchmark::State& state)
{
    openTable(state, longTable(int(state.range(0))), QStringLiteral("long.ardilon2"));
}
BENCHMARK(BM_OpenLongTable)->Arg(10000000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

static void BM_OpenHugeCellTable(benchmark::State& state)
{
    openTable(state, hugeCellTable(int(state.range(0))), QStringLiteral("huge cell.csv"));
}
BENCHMARK(BM_OpenHugeCellTable)
    ->Arg(1 << 20)
    ->Arg(50 << 20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
