/*
 * Each setter stores the new value before it emits, so a directly connected slot that reads the
 * getter already sees it. Nothing here checks a range or compares with the old value, so a slot
 * that unconditionally calls the same setter back would recurse.
 */
#include "app/core/SoundViewState.h"

void SoundViewState::setSelectionStart(std::optional<int64_t> start)
{
    m_selectionStart = start;
    emit selectionStartChanged(start);
}

void SoundViewState::setSelectionSize(std::optional<int64_t> size)
{
    m_selectionSize = size;
    emit selectionSizeChanged(size);
}

void SoundViewState::setInsertMark(int64_t mark)
{
    m_insertMark = mark;
    emit insertMarkChanged(mark);
}

void SoundViewState::setSelectionDrag(bool drag)
{
    m_selectionDrag = drag;
    emit selectionDragChanged(drag);
}

void SoundViewState::setSelectedChannel(int channel)
{
    m_selectedChannel = channel;
    emit selectedChannelChanged(channel);
}

void SoundViewState::setZoomFactor(double factor)
{
    m_zoomFactor = factor;
    emit zoomFactorChanged(factor);
}

void SoundViewState::setMagnification(double magnification)
{
    m_magnification = magnification;
    emit magnificationChanged(magnification);
}

void SoundViewState::setUseNormalization(int mode)
{
    m_useNormalization = mode;
    emit useNormalizationChanged(mode);
}

void SoundViewState::setMaxNormalization(float divisor)
{
    m_maxNormalization = divisor;
    emit maxNormalizationChanged(divisor);
}

void SoundViewState::setPlayPosition(std::optional<int64_t> position)
{
    m_playPosition = position;
    emit playPositionChanged(position);
}

// The source is asked on every call and nothing is cached. Without one, a base width of 800 gives
// origin 0 and width 800 at any zoom factor.
SoundViewState::Viewport SoundViewState::viewport() const
{
    return m_viewportSource ? m_viewportSource() : Viewport {0.0, m_baseWidth};
}

void SoundViewState::setVisibleSamples(int64_t start, int64_t count)
{
    // Both fields are set before the single signal, so no slot sees a new start with an old count.
    m_visibleStartSample = start;
    m_visibleNumberOfSamples = count;
    emit visibleSamplesChanged();
}
