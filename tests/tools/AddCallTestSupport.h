#pragma once
// Helpers of the manual call sheet's tests: sounds, an open sheet over a selection, and mouse
// clicks and drags at view points (origin bottom left, y up).

#include "ToolsTestSupport.h"

#include "sound/SettingsStore.h"
#include "support/TestSupport.h"
#include "tools/QZAddCall.h"
#include "tools/QZAddCallView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace addcalltest {

// A mono sound of `count` samples at `rate` Hz: a quiet noise with a 60 kHz tone (real time).
inline SoundContainer toneSound(int rate, int64_t count, int timeExpansion = 1)
{
    std::vector<float> samples = testsupport::noise(count, 0.001f, 3);
    const std::vector<float> tone = testsupport::sine(60000.0 / timeExpansion, rate, count, 0.3f);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] += tone[i];
    SoundContainer sound(std::move(samples), rate);
    audioHeader h = sound.header();
    h.timeExpansion = timeExpansion;
    sound.setHeader(h);
    return sound;
}

// A shown sheet (window-modal on its own parent window) whose strip has arrived.
struct OpenSheet {
    QWidget window;
    std::unique_ptr<QZAddCall> sheet;

    OpenSheet(SoundContainer sound, std::optional<int64_t> start, std::optional<int64_t> size)
    {
        window.resize(400, 300);
        window.show();
        sheet = std::make_unique<QZAddCall>(
            QZAddCall::Source {std::move(sound), start, size, SonagramSettings {}}, &window);
        QSignalSpy ready(sheet.get(), &QZAddCall::stripReady);
        sheet->show();
        sheet->prepareSonagramStrip();
        if (start && size)
            ready.wait(20000);
    }
    QZAddCallView& view() { return *sheet->callView(); }
    QPoint widgetPoint(QPointF p) { return QPoint(int(p.x()), view().height() - int(p.y())); }

    void click(Qt::MouseButton button, QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::mouseClick(&view(), button, mods, widgetPoint(p));
    }
    void move(QPointF p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF w = widgetPoint(p);
        QMouseEvent e(
            QEvent::MouseMove, w, view().mapToGlobal(w), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view(), &e);
    }
    // Hover over `from`, press, drag to `to`, release.
    void drag(QPointF from, QPointF to)
    {
        move(from);
        QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, widgetPoint(from));
        move((from + to) / 2, Qt::LeftButton);
        move(to, Qt::LeftButton);
        QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, widgetPoint(to));
    }
    QPointF centre(const QZAddCallView::LayerPtr& layer) { return QZAddCallView::centre(*layer); }
};

} // namespace addcalltest
