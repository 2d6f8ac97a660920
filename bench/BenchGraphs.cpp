// The measurement-table viewer's dot graph: 10 000 rows drawn into a 400 × 300 picture, the cells
// read through the table's number format, against the same dots filled by a bare painter.

#include "inspect/core/Ardilon2GraphSource.h"
#include "inspect/core/Ardilon2Table.h"
#include "inspect/core/VRXGraph.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

// Both benchmarks build the same table of this many rows before their loops and divide their time
// by it as items processed, so their rates compare dot for dot; changing it changes both workloads
// together.
constexpr int kRows = 10000;

// The fixed seed gives both benchmarks identical cells. The numbers are written with a point and
// four decimals, which matches the decimal separator handed to the parser.
std::shared_ptr<const Ardilon2Table> makeTable()
{
    QString text = QStringLiteral("Datei\tArt\tRuf\tDur\tSfreq\tEfreq");
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(0, 100);
    for (int i = 0; i < kRows; ++i)
        text += QStringLiteral("\nnight.wav\tPip\t%1\t%2\t%3\t%4")
                    .arg(i + 1)
                    .arg(value(rng), 0, 'f', 4)
                    .arg(value(rng), 0, 'f', 4)
                    .arg(value(rng), 0, 'f', 4);
    return std::make_shared<const Ardilon2Table>(ardilon2table::parse(text, QStringLiteral(".")));
}

// Spans the range the random values are drawn from; BM_BareDots has the same 0 to 100 built into
// its factors.
struct DefaultRanges : VRXGraphAxisDelegate {
    AxisRange xRange() const override { return {0, 100}; }
    AxisRange yRange() const override { return {0, 100}; }
};

QImage blankImage()
{
    QImage image(400, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// Puts the origin at the bottom left with y upwards. The translation has to come before the flip:
// y = 10 becomes -10, then lands on image row 290.
void setUp(QPainter& p)
{
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(0, 300);
    p.scale(1, -1);
}

} // namespace

static void BM_TableDotGraph(benchmark::State& state)
{
    const auto table = makeTable();
    const DefaultRanges ranges;
    QImage image = blankImage();
    for (auto _ : state) {
        // A new source each time: every cell is read again by the number format.
        Ardilon2GraphSource source(table);
        // Counted from zero, these are Dur and Efreq, the columns BM_BareDots reads too.
        source.setColumns(3, 5);
        VRXXYGraph graph;
        graph.datasource = &source;
        graph.axisRangeProvider = &ranges;
        QPainter p(&image);
        setUp(p);
        graph.draw(p, QSizeF(400, 300));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TableDotGraph)->Unit(benchmark::kMillisecond);

static void BM_BareDots(benchmark::State& state)
{
    const auto table = makeTable();
    std::vector<QRectF> dots;
    // Cells are converted before timing starts, leaving only painting in the loop. 100 units fill
    // 400 × 300, hence 4 and 3; subtracting 2 centres the 4-wide dot, so 25 across spans 98 to
    // 102.
    for (int r = 0; r < table->rowCount(); ++r)
        dots.emplace_back(table->field(r, 3).toDouble() * 4 - 2, table->field(r, 5).toDouble() * 3 - 2, 4, 4);
    QImage image = blankImage();
    for (auto _ : state) {
        QPainter p(&image);
        setUp(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(142, 142, 147));
        for (const QRectF& d : dots)
            p.drawEllipse(d);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareDots)->Unit(benchmark::kMillisecond);
