/*
 * Keeps the document's spectrum window in a weak pointer, so a destroyed window reads as none and
 * the next request makes another.
 */
#include "detail/DetailSource.h"

#include "detail/QZSpectrumWindow.h"

QZSpectrumWindow* DetailSource::spectrumWindow() const
{
    return qobject_cast<QZSpectrumWindow*>(m_spectrumWindow.data());
}

QZSpectrumWindow* DetailSource::openSpectrumWindow()
{
    if (QZSpectrumWindow* open = spectrumWindow())
        return open;
    auto* window = new QZSpectrumWindow(this, documentWindow());
    m_spectrumWindow = window;
    return window;
}
