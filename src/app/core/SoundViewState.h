#pragma once
// SoundViewState: what every view of one sound document shows alike: the selection and insert
// mark (samples), the active channel, the zoom factor and the strips' base width, the sonagram
// magnification, the waveform normalisation and where the player stands. Each setter emits its signal, also for an equal
// value, so that a view registered late or one that was changed locally takes the value again.
// Owned by its SoundDocument; main thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>

class SoundViewState : public QObject {
    Q_OBJECT
public:
    // The part of the strips a window shows, in strip points.
    struct Viewport {
        double origin = 0.0;
        double width = 0.0;
    };
    using ViewportSource = std::function<Viewport()>;

    using QObject::QObject;

    std::optional<int64_t> selectionStart() const { return m_selectionStart; }
    std::optional<int64_t> selectionSize() const { return m_selectionSize; }
    void setSelectionStart(std::optional<int64_t> start);
    void setSelectionSize(std::optional<int64_t> size);
    bool hasNonEmptySelection() const { return m_selectionSize && *m_selectionSize > 0; }

    int64_t insertMark() const { return m_insertMark; }
    void setInsertMark(int64_t mark);
    // True from mouse-down to mouse-up of a selection drag in any strip.
    bool selectionDrag() const { return m_selectionDrag; }
    void setSelectionDrag(bool drag);

    int selectedChannel() const { return m_selectedChannel; }
    void setSelectedChannel(int channel);

    double zoomFactor() const { return m_zoomFactor; }
    void setZoomFactor(double factor);
    // Width of the strips at zoom 1 (points); the strips are baseWidth × zoomFactor wide.
    double baseWidth() const { return m_baseWidth; }
    void setBaseWidth(double width) { m_baseWidth = width; }
    double stripWidth() const { return m_baseWidth * m_zoomFactor; }
    // Tells the views to take stripWidth() now (the document does once a zoom is applied).
    void announceStripWidth() { emit stripWidthChanged(stripWidth()); }

    double magnification() const { return m_magnification; }
    void setMagnification(double magnification);

    // 0 none, 1 visible part, 2 whole file.
    int useNormalization() const { return m_useNormalization; }
    void setUseNormalization(int mode);
    // Divisor of the waveform display (1.0 when normalisation is off).
    float maxNormalization() const { return m_maxNormalization; }
    void setMaxNormalization(float divisor);

    // The sample the player stands at (from the sound's start); none while no player is open. The
    // player sets it, the views that mark it follow playPositionChanged.
    std::optional<int64_t> playPosition() const { return m_playPosition; }
    void setPlayPosition(std::optional<int64_t> position);

    // The window that shows the strips says which part of them is visible; without one the whole
    // base width from 0 counts as visible.
    void setViewportSource(ViewportSource source) { m_viewportSource = std::move(source); }
    Viewport viewport() const;

    // The samples the overview strips last drew (start and count); a count of 0 before they drew.
    int64_t visibleStartSample() const { return m_visibleStartSample; }
    int64_t visibleNumberOfSamples() const { return m_visibleNumberOfSamples; }
    void setVisibleSamples(int64_t start, int64_t count);

signals:
    void selectionStartChanged(std::optional<int64_t> start);
    void selectionSizeChanged(std::optional<int64_t> size);
    void insertMarkChanged(int64_t mark);
    void selectionDragChanged(bool dragging);
    void selectedChannelChanged(int channel);
    void zoomFactorChanged(double factor);
    // The strips' width in points; views resize their strips to it.
    void stripWidthChanged(double width);
    void magnificationChanged(double magnification);
    void useNormalizationChanged(int mode);
    void maxNormalizationChanged(float divisor);
    void playPositionChanged(std::optional<int64_t> position);
    void visibleSamplesChanged();

private:
    std::optional<int64_t> m_selectionStart;
    std::optional<int64_t> m_selectionSize;
    int64_t m_insertMark = 0;
    bool m_selectionDrag = false;
    int m_selectedChannel = 0;
    double m_zoomFactor = 1.0;
    double m_baseWidth = 0.0;
    double m_magnification = 1.0;
    int m_useNormalization = 0;
    float m_maxNormalization = 1.0f;
    std::optional<int64_t> m_playPosition;
    int64_t m_visibleStartSample = 0;
    int64_t m_visibleNumberOfSamples = 0;
    ViewportSource m_viewportSource;
};
