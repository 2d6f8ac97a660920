/*
 * Builds sounds and calls for the detail-window tests and pumps the event loop until a condition
 * holds. There is no running application loop here, so renderAndWait relies on waitUntil to
 * deliver the signal that ends a render.
 */
#include "DetailTestSupport.h"

#include "detail/QZSonagramWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QThread>

namespace detailtest {

SoundContainer sound(std::vector<float> samples, double rate)
{
    return SoundContainer(std::move(samples), rate);
}

SoundContainer stereo(const std::vector<float>& first, const std::vector<float>& second)
{
    // The container starts as one channel of first's length and gets its two-channel header before
    // the data. The samples lie channel after channel, not interleaved: {1, 2} and {3, 4} become
    // 1, 2, 3, 4.
    SoundContainer s(std::vector<float>(first.size(), 0.0f), 500000);
    auto header = s.header();
    header.channelCount = 2;
    s.setHeader(header);
    std::vector<float> both(first);
    both.insert(both.end(), second.begin(), second.end());
    s.setSoundData(std::move(both));
    s.setActiveChannel(1);
    return s;
}

bool waitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // Checked only after done() has failed, so a condition that already holds succeeds even
        // with a limit of 0.
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects closed outside a running event loop are deleted here, as QTest::qWait does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::msleep(1);
    }
    // Queued refreshes posted by the last delivery.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return true;
}

CallMeasurements call(int64_t start, int64_t size, float sFreq, float eFreq, float meanFrequency,
    const QString& species)
{
    CallMeasurements::Values data;
    data[QStringLiteral("Startsample")] = float(start);
    data[QStringLiteral("Sizesample")] = float(size);
    // At 500 kHz, 500 samples last one millisecond: start 1000 gives 2.0.
    data[QStringLiteral("Start")] = float(start) / 500.0f;
    data[QStringLiteral("Size")] = float(size) / 500.0f;
    data[QStringLiteral("SFreq")] = sFreq;
    data[QStringLiteral("EFreq")] = eFreq;
    CallMeasurements c(data, 1, species, 0.87f, meanFrequency, std::nullopt);
    // Cleared after construction, so these optional values are empty whatever the constructor put
    // there.
    c.kneeFreq.reset();
    c.kneePos.reset();
    c.myoFreq.reset();
    c.myoPos.reset();
    c.medianFreq.reset();
    c.middleFreq.reset();
    return c;
}

void saveScreenshot(const QImage& image, const QString& name)
{
    const QString dir = qEnvironmentVariable("SONVEXA_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    image.save(dir + QLatin1Char('/') + name);
}

void renderAndWait(QZSonagramWindow& window, int64_t start, int64_t size)
{
    int done = 0;
    // Connected before the render is asked for, so a signal sent at once counts too.
    auto c = QObject::connect(&window, &QZSonagramWindow::sonagramRendered, [&] { ++done; });
    window.renderSonagram(start, size);
    EXPECT_TRUE(waitUntil([&] { return done > 0; }));
    // The lambda holds a reference to the local counter, so the connection must end before this
    // function returns. The check above is an EXPECT for that reason: a timeout still reaches this
    // line.
    QObject::disconnect(c);
}

} // namespace detailtest
