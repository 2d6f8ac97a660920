// The training-set program: synthetic calls of every species are found at every rate, written reproducibly, and
// bad arguments or folders end with a message.

#include "classify/MeasurementFeatureVector.h"
#include "classify/trainingset/SpeciesCatalogue.h"
#include "classify/trainingset/TrainingSetGenerator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTextStream>

namespace {

// What one run of the program inside the test process leaves behind: its exit code and the text it
// wrote to each stream. The command-line tests read their results from here, while the first test
// calls trainingset::generate directly to get at the counts in its summary.
struct ProgramRun {
    // Starts at a value no test expects (they expect 0, 1 or 2).
    int code = -1;
    QString out, err;
};

ProgramRun runProgram(const QStringList& arguments)
{
    ProgramRun r;
    // Declared after r because both streams write into its strings and must not outlive them.
    QTextStream out(&r.out), err(&r.err);
    r.code = trainingset::run(arguments, out, err);
    return r;
}

QStringList lines(const QString& path)
{
    // Empty parts are dropped, so the newline ending the last row adds no row to the counts. A
    // blank line inside a file is passed over as well.
    return QString::fromUtf8(testsupport::readBytes(path)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

TEST(TrainingSet, CallsAreFoundAtEveryRateAndDrawn)
{
    QTemporaryDir dir;
    // Neither "new" nor "set" exists yet, so the generator has to make the nested folders itself.
    const QString out = dir.filePath(QStringLiteral("new/set"));
    const int perSpecies = 2;
    const trainingset::Summary s = trainingset::generate({out, perSpecies, 424242});
    ASSERT_TRUE(s.error.isEmpty()) << s.error.toStdString();
    const auto& rates = trainingset::allRates();
    // A call counts once for each rate: with 2 calls per species, 3 species at 4 rates would give
    // 24.
    EXPECT_EQ(s.synthesized, perSpecies * int(trainingset::speciesCatalogue().size()) * int(rates.size()));
    // Faint calls (6 dB) and pieces are missed, most others found.
    EXPECT_GE(s.found, s.synthesized / 2);

    const QStringList rows = lines(QDir(out).filePath(QStringLiteral("features.csv")));
    ASSERT_EQ(rows.size(), s.rows + 1);
    QStringList header {"species", "group", "image", "call", "rate", "snr", "piece", "phase"};
    // Taken before the feature names are appended, so it stays 8 and the first feature is in cell
    // 8.
    const int meta = int(header.size());
    for (const QString& n : classifier::measurementFeatureNames())
        header << n;
    EXPECT_EQ(rows[0], header.join(QLatin1Char(',')));
    QSet<QString> groups, rateLabels, pieces, phases;
    QMap<QString, QSet<QString>> ratesOfCall;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(','));
        ASSERT_EQ(cells.size(), meta + classifier::featureCount);
        groups.insert(cells[1]);
        // A row may go without an image; where one is named, its path is relative to the output
        // folder.
        if (!cells[2].isEmpty()) {
            EXPECT_TRUE(QFile::exists(QDir(out).filePath(cells[2]))) << cells[2].toStdString();
        }
        // The species is part of the key, so equal call ids of two species are not merged.
        ratesOfCall[cells[0] + cells[3]].insert(cells[4]);
        rateLabels.insert(cells[4]);
        const double snr = cells[5].toDouble();
        // Both bounds belong to the range. A cell that is no number reads as 0 and fails here too.
        EXPECT_TRUE(snr >= 6 && snr <= 40) << cells[5].toStdString();
        pieces.insert(cells[6]);
        phases.insert(cells[7]);
    }
    // Comparing whole sets catches an unexpected group as well as one without any row.
    EXPECT_EQ(groups, (QSet<QString> {"Myotis", "Nyctaloid", "Pipistrelloid", "Barbastella", "Plecotus", "Rhinolophus"}));
    QSet<QString> expectedRates;
    for (const auto& r : rates)
        expectedRates.insert(r.label());
    EXPECT_EQ(rateLabels, expectedRates);
    EXPECT_EQ(pieces, (QSet<QString> {"0", "1"}));
    EXPECT_EQ(phases, (QSet<QString> {"search", "approach", "clutter"}));
    // A call keeps its id at every rate it was found at.
    int atSeveralRates = 0;
    for (const auto& r : ratesOfCall)
        atSeveralRates += r.size() > 1;
    // Integer division rounds down: of 5 calls, 2 found at more than one rate are enough.
    EXPECT_GE(atSeveralRates, ratesOfCall.size() / 2);
}

TEST(TrainingSet, OneSeedGivesIdenticalFiles)
{
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    for (const QString& out : {a, b})
        ASSERT_EQ(runProgram({"--out", out, "--per-species", "1", "--seed", "99"}).code, 0);
    const QStringList files = QDir(a + QStringLiteral("/images")).entryList(QDir::Files);
    // Without this, two runs that drew nothing would pass the comparisons below.
    EXPECT_FALSE(files.isEmpty());
    // QDir sorts by name by default, so the order in which the files were written does not matter.
    // Equal lists also let the loop below use the names of one folder for both.
    EXPECT_EQ(QDir(b + QStringLiteral("/images")).entryList(QDir::Files), files);
    EXPECT_EQ(testsupport::readBytes(a + QStringLiteral("/features.csv")),
              testsupport::readBytes(b + QStringLiteral("/features.csv")));
    for (const QString& f : files)
        EXPECT_EQ(testsupport::readBytes(a + QStringLiteral("/images/") + f),
                  testsupport::readBytes(b + QStringLiteral("/images/") + f)) << f.toStdString();
}

// planned.csv says, row for row of features.csv, what the synthesis made of each found call; with
// --planned-only it holds only planned calls, over each species' published ranges.
TEST(TrainingSet, PlannedCallsLineUpWithTheFoundOnesAndKeepToTheRanges)
{
    QTemporaryDir dir;
    const QString found = dir.filePath(QStringLiteral("found")), planned = dir.filePath(QStringLiteral("planned"));
    ASSERT_EQ(runProgram({"--out", found, "--per-species", "2", "--seed", "7"}).code, 0);
    const QStringList features = lines(found + QStringLiteral("/features.csv"));
    const QStringList plannedRows = lines(found + QStringLiteral("/planned.csv"));
    // Both counts include the header, so from here on one index addresses the same call in both
    // files.
    ASSERT_EQ(plannedRows.size(), features.size());
    EXPECT_EQ(plannedRows[0], QStringLiteral("species,group,phase,piece,duration,start,end,quarter,middle,"
                                             "threeQuarters,harmonic"));
    // A balance rather than a count: a length within 1.5 adds one, any other takes one away. 5
    // near and 3 off leave 2, which passes; no comparable row at all leaves 0, which fails.
    int close = 0;
    for (int i = 1; i < features.size(); ++i) {
        const QStringList f = features[i].split(QLatin1Char(',')), p = plannedRows[i].split(QLatin1Char(','));
        ASSERT_EQ(p.size(), 11);
        EXPECT_EQ(p[0], f[0]);
        EXPECT_EQ(p[2], f[7]);
        // The finder's length of a call found whole at the synthesis rate is the planned one.
        if (f[4] == QLatin1String("500") && f[6] == QLatin1String("0") && !f[8].isEmpty())
            close += std::abs(f[8].toDouble() - p[4].toDouble()) < 1.5 ? 1 : -1;
    }
    EXPECT_GT(close, 0);

    const int perSpecies = 300;
    ASSERT_EQ(runProgram({"--out", planned, "--planned-only", QString::number(perSpecies), "--seed", "7"}).code, 0);
    EXPECT_FALSE(QFile::exists(planned + QStringLiteral("/features.csv")));
    const QStringList rows = lines(planned + QStringLiteral("/planned.csv"));
    const auto& catalogue = trainingset::speciesCatalogue();
    // Also keeps the catalogue index below in range: the last row gives the last species.
    ASSERT_EQ(rows.size(), 1 + perSpecies * int(catalogue.size()));
    QSet<QString> phases, pieces;
    for (int i = 1; i < rows.size(); ++i) {
        const QStringList p = rows[i].split(QLatin1Char(','));
        // Rows come in blocks of perSpecies in catalogue order, after the header: rows 1 to 300
        // give index 0, row 301 gives 1.
        const trainingset::SpeciesParameters& species = catalogue[size_t((i - 1) / perSpecies)];
        ASSERT_EQ(p[0], species.species);
        phases.insert(p[2]);
        pieces.insert(p[3]);
        // A whole search call ends inside its species' range (clutter calls may end up to 12 % higher).
        if (p[2] == QLatin1String("search") && p[3] == QLatin1String("0")) {
            const double end = p[6].toDouble();
            // The small margin allows for rounding when the value is written as text and read
            // back.
            EXPECT_TRUE(end >= species.endFreq.low - 1e-6 && end <= species.endFreq.high + 1e-6)
                << p.join(' ').toStdString();
        }
    }
    EXPECT_EQ(phases, (QSet<QString> {"search", "approach", "clutter"}));
    EXPECT_EQ(pieces, (QSet<QString> {"0", "1"}));
}

TEST(TrainingSet, BadArgumentsAndFolders)
{
    QTemporaryDir dir;
    // A plain file, so that no folder can be made beneath it in the last two cases.
    const QString file = testsupport::writeBytes(dir, QStringLiteral("plain"), "x");
    // Code 2 stands for arguments that are refused, code 1 for an output folder that cannot be
    // made, with or without --planned-only.
    struct Case {
        QStringList arguments;
        int code;
    } cases[] = {
        {{"--out", dir.path(), "--colour", "red"}, 2},
        {{"--out"}, 2},
        {{"--per-species", "5"}, 2},
        {{"--out", dir.path(), "--per-species", "zero"}, 2},
        {{"--out", dir.path(), "--planned-only", "0"}, 2},
        {{"--out", file + QStringLiteral("/below"), "--planned-only", "5"}, 1},
        {{"--out", file + QStringLiteral("/below")}, 1},
    };
    for (const Case& c : cases) {
        const ProgramRun r = runProgram(c.arguments);
        // Not an ASSERT, so the remaining cases still run; the arguments tell which one failed.
        EXPECT_EQ(r.code, c.code) << c.arguments.join(' ').toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
}
