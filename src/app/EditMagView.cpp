#include "app/EditMagView.h"

#include "app/EditSelectionViewCtrl.h"
#include "app/SoundDocument.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <optional>

EditMagView::EditMagView(EditSelectionViewCtrl* delegate, QWidget* parent)
    : QWidget(parent)
    , m_delegate(delegate)
{
    setFixedSize(450, 100);
}

EditMagView::Windows EditMagView::windows(int64_t start, int64_t end, int64_t sampleCount)
{
    Windows w;
    w.first = std::max<int64_t>(start - 100, 0);
    w.d = end + 100;
    w.c = end;
    if (w.d >= sampleCount) {
        // Near the end the window ends one sample before the last: the mark stands 99 samples in.
        w.c = sampleCount - 100;
        w.d = sampleCount - 1;
    }
    return w;
}

void EditMagView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    const SoundDocument* doc = m_delegate ? m_delegate->delegate() : nullptr;
    const SoundContainer* sound = doc ? doc->mySoundContainer() : nullptr;
    if (!sound || !sound->soundData())
        return;
    const double W = width();
    const double H = height();
    painter.translate(0, H); // y upwards, as the strips draw levels
    painter.scale(1, -1);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(Qt::black, 1));
    painter.drawRect(QRectF(1, 1, W - 2, H - 2));

    const std::vector<float>& data = *sound->soundData();
    const int64_t count = sound->header().sampleCount;
    const int channel = std::clamp(sound->activeChannel(), 0, std::max(sound->channelCount() - 1, 0));
    const int64_t offset = int64_t(channel) * count;
    auto sampleAt = [&](int64_t i) -> std::optional<float> {
        if (i < 0 || i >= count || offset + i >= int64_t(data.size()))
            return std::nullopt;
        return data[size_t(offset + i)];
    };
    const double s = W / 450.0;
    const double m = H / 2.0;
    const float norm = doc->maxNormalization();
    const double n = norm > 0 && std::isfinite(norm) ? double(norm) : 1.0;
    const Windows w = windows(m_delegate->startSample(), m_delegate->endSample(), count);

    QPainterPath marks;
    marks.moveTo(100 * s, 0);
    marks.lineTo(100 * s, H);
    const double endMark = W - double(w.d - w.c) * s;
    marks.moveTo(endMark, 0);
    marks.lineTo(endMark, H);
    painter.strokePath(marks, QPen(QColor(40, 200, 64), 1));

    QPainterPath wave;
    wave.moveTo(0, m);
    for (int64_t i = 0; i < 200; ++i) {
        const std::optional<float> v = sampleAt(w.first + i);
        if (!v)
            break;
        wave.lineTo(double(i) * s, double(*v) / n * m + m);
    }
    wave.moveTo(W - 200 * s, m);
    for (int64_t k = 200; k >= 1; --k) {
        if (const std::optional<float> v = sampleAt(w.d - k))
            wave.lineTo(W - double(k) * s, double(*v) / n * m + m);
    }
    painter.strokePath(wave, QPen(QColor(255, 59, 48), 1));
}
