// The wave magnifier side of the time strip's controller: opening, moving and closing the
// magnifier panel, and the blue mark of its range on the time axis.
#include "app/QZTimeAxisViewController.h"

#include "app/QZTimeOverview.h"
#include "app/SoundDocument.h"
#include "app/WaveMagView.h"
#include "sound/Checked.h"
#include "sound/SettingsStore.h"

#include <QMainWindow>

#include <algorithm>

namespace {

// The call range shown in the magnifier window [m, m + 10 000): the first call that does not end
// before m, cut to the window; none when it starts beyond the window.
std::optional<WaveMagView::Range> callRange(const std::vector<CallMeasurements>& calls, int64_t m)
{
    constexpr int64_t window = WaveMagView::kWindowSamples;
    for (const CallMeasurements& call : calls) {
        const int64_t s = sonvexa::checkedInt<int64_t>(call.value(CallValue::Startsample));
        const int64_t z = sonvexa::checkedInt<int64_t>(call.value(CallValue::Sizesample));
        if (s < m && m - s >= z)
            continue;
        if (s > m + window)
            break;
        int64_t start = s >= m ? s - m : 0;
        int64_t length = s >= m ? z : s + z - m;
        if (start + length > window)
            length = window - start;
        if (start >= 0 && length >= 0)
            return WaveMagView::Range { start, length };
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

WaveMagView* QZTimeAxisViewController::waveLupeController() const
{
    return m_waveLupe;
}

void QZTimeAxisViewController::showWaveMagnifier(double f)
{
    if (!(f >= 0)) {
        if (!m_waveLupe)
            return;
        m_waveLupe->hide();
        m_waveLupe->deleteLater();
        m_waveLupe = nullptr;
        m_magSampleStart.reset();
        clearCallLabels();
        redraw();
        return;
    }
    SoundDocument* doc = m_document;
    const SoundContainer* sound = doc ? doc->mySoundContainer() : nullptr;
    QMainWindow* window = doc ? doc->window() : nullptr;
    QWidget* content = window ? window->centralWidget() : nullptr;
    if (!sound || !sound->soundData() || !content)
        return;
    const std::vector<float>& data = *sound->soundData();
    const int64_t count = std::min<int64_t>(sound->header().sampleCount, int64_t(data.size()));
    if (count <= 0)
        return;
    const int64_t m = std::clamp<int64_t>(sonvexa::checkedInt<int64_t>(double(count) * f), 0, count - 1);

    const bool made = !m_waveLupe;
    if (made)
        m_waveLupe = new WaveMagView(this, content);
    m_magSampleStart = m;
    // The first channel from m to its end, at most 10 000 samples: never into the next channel.
    const int64_t end = std::min(count, m + WaveMagView::kWindowSamples);
    m_waveLupe->setSoundData(std::vector<float>(data.begin() + m, data.begin() + end));
    if (made || !m_waveLupe->isVisible()) {
        const double visible = m_view ? m_view->visibleRect().width() : content->width();
        const int width = std::max(200, int(visible) - 40);
        m_waveLupe->resize(width, m_waveLupe->height());
        m_waveLupe->move(content->width() - (width + 15), 15);
        m_waveLupe->show();
        m_waveLupe->raise();
    }
    if (doc->callMeasures() && !doc->callMeasures()->empty())
        m_waveLupe->setCallSize(callRange(*doc->callMeasures(), m));
    m_waveLupe->readSettings(SettingsStore::standard());
    m_waveLupe->redraw();
    clearCallLabels();
    redraw();
}

void QZTimeAxisViewController::drawMagnifierMark(QPainter& painter, const OverviewLayer& layer) const
{
    const SoundDocument* doc = m_document;
    if (!m_magSampleStart || !doc || !doc->mySoundContainer())
        return;
    const double C = double(doc->mySoundContainer()->header().sampleCount);
    if (!(C > 0))
        return;
    const double W = layer.bounds().width();
    const double shown = std::min<double>(double(WaveMagView::kWindowSamples), C - double(*m_magSampleStart));
    painter.fillRect(QRectF(W * double(*m_magSampleStart) / C, 1, W * shown / C, 5), QColor(0, 122, 255));
}
