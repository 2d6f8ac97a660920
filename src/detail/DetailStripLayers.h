#pragma once
// DetailStripLayers: the two displays of the detail subsystem that stand in the sound window itself:
// the floating spectrum over the overview sonagram while a short selection is made, and the
// distance bars at the top right of the window. One per document, made as a child of the document
// when its window is made (registerDetailActions attaches it), so it lives exactly as long as the
// document; the displays go in through the window's door for strip layers.
//
// Main thread.

#include "detail/DistanceView.h"
#include "detail/FloatingSpectrum.h"

#include <QPointer>

class SoundDocument;

class DetailStripLayers : public QObject {
    Q_OBJECT
public:
    // The document's layers, made when it has none yet.
    static DetailStripLayers& of(SoundDocument& document);

    // The floating spectrum: shown, moved and fed for the document's selection when `shown`,
    // removed otherwise. The document's liveSpectrumChanged runs it.
    void showLiveSpectrum(bool shown);
    FloatingSpectrum* liveSpectrum() const { return m_liveSpectrum; }
    // The distance bars at the top right of the sound window (nothing without calls); the calls'
    // levels are measured first when the first call has none, and again while the bars show
    // whenever the calls or the sound change (CallLevels).
    void showInWindowDistances();
    DistanceView* distanceView() const { return m_distanceView; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit DetailStripLayers(SoundDocument& document);
    // The width of the strips' visible part, at least 1 point.
    int visibleStripWidth() const;

    QPointer<SoundDocument> m_document;
    QPointer<FloatingSpectrum> m_liveSpectrum;
    QPointer<DistanceView> m_distanceView;
};
