// The reference calls of the calls document: the menu's choices, loading a reference into the
// display that is shown, and moving it along when the display switch changes.

#include "calls/ui/CallsDocumentWindow.h"
#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"
#include "calls/ui/QZCallsDocument.h"
#include "calls/ui/ReferenceMenuButton.h"

#include <QFileDialog>

// The popup is given m_library because the parameter has been moved from by then. Without a window
// the library is only kept in the member.
void QZCallsDocument::setReferenceLibrary(std::optional<ReferenceLibrary> library)
{
    m_library = std::move(library);
    if (m_windowController)
        m_windowController->referencePopup()->setLibrary(m_library);
}

void QZCallsDocument::setReferenceDownloadAddress(const QString& address)
{
    m_downloadAddress = address;
    if (m_windowController)
        m_windowController->referencePopup()->setDownloadAddress(address);
}

QString QZCallsDocument::referenceTitle() const
{
    return m_windowController ? m_windowController->callView()->referenceTitle() : QString();
}

QString QZCallsDocument::referenceOverlayTitle() const
{
    return m_windowController ? m_windowController->overlayView()->referenceTitle() : QString();
}

// Takes the reference calls out of both displays but leaves their titles, which
// switchCallDisplay() needs to find the reference again.
void QZCallsDocument::clearReferenceLayers()
{
    if (!m_windowController)
        return;
    m_windowController->callView()->setReferenceMeasures({});
    m_windowController->overlayView()->clearReferenceCalls();
}

// Empties the titles as well as the layers, so the next switchCallDisplay() finds no title to
// carry over and loads nothing.
void QZCallsDocument::clearReference()
{
    clearReferenceLayers();
    if (!m_windowController)
        return;
    m_windowController->callView()->setReferenceTitle(QString());
    m_windowController->overlayView()->setReferenceTitle(QString());
}

void QZCallsDocument::loadOtherReferenceFile()
{
    // Cleared before the dialog opens, so cancelling it leaves both displays without reference
    // calls.
    clearReferenceLayers();
    const QString path = QFileDialog::getOpenFileName(window(), tr("Reference Calls"), QString(), openFilter());
    if (!path.isEmpty())
        loadReferenceFile(path);
}

void QZCallsDocument::loadInternalReference(const QString& relativePath)
{
    clearReferenceLayers();
    if (!m_windowController)
        return;
    const QString title = ReferenceLibrary::titleForPath(relativePath);
    // Only the display being shown gets the title: the overlay for segment 0, the call view
    // otherwise. It is set before the library is asked, so it stays even when there is no library
    // or the path does not resolve.
    if (displaySegment() == 0)
        m_windowController->overlayView()->setReferenceTitle(title);
    else
        m_windowController->callView()->setReferenceTitle(title);
    if (!m_library)
        return;
    // Only a file inside the library is read, whatever the path says.
    if (const auto file = m_library->resolve(relativePath))
        loadReferenceFile(*file);
}

void QZCallsDocument::loadReferenceFile(const QString& path)
{
    if (!m_windowController)
        return;
    auto calls = referencelibrary::loadReferenceFile(path);
    if (!calls)
        return; // not a calls file: the display stays cleared
    // The calls go to the display selected at this moment. For a segment other than 0 or 1 they
    // are dropped and nothing is drawn.
    const int segment = displaySegment();
    if (segment == 1)
        m_windowController->callView()->setReferenceMeasures(std::move(*calls));
    else if (segment == 0)
        m_windowController->overlayView()->setReferenceCalls(*calls);
}

// Carries the reference over by its title alone: the display being left gives up its title, the
// other takes it, and the file is read again, since the layers of both were cleared. Without a
// title the method ends early, with the displays already switched.
void QZCallsDocument::switchCallDisplay(int segment)
{
    if (!m_windowController)
        return;
    CallsDocumentWindow* w = m_windowController;
    if (w->selectedSegment() != segment)
        w->setSelectedSegment(segment);
    clearReferenceLayers();
    CallsOverlayDisplay* overlay = w->overlayView();
    QZCallsCallViewController* callView = w->callView();

    QString title;
    if (segment == 0) {
        if (w->isCallViewShown()) {
            overlay->setCallsVisible(true);
            w->setCallViewShown(false);
        }
        title = callView->referenceTitle();
        if (title.isEmpty())
            return;
        overlay->setReferenceTitle(title);
        callView->setReferenceTitle(QString());
    } else {
        // A hidden call view gets the current calls and the selected call's highlight before it is
        // shown, so it does not appear with older ones. One that is already shown is not refilled
        // here.
        if (!w->isCallViewShown()) {
            overlay->setCallsVisible(false);
            callView->setCalls(callMeasures());
            callView->highlightCallLayers(selectedCall());
            w->setCallViewShown(true);
        }
        title = overlay->referenceTitle();
        if (title.isEmpty())
            return;
        callView->setReferenceTitle(title);
        overlay->setReferenceTitle(QString());
    }
    if (!m_library)
        return;
    // The title is the reference's path below the library without the extension; a title that
    // would lead out of the library loads nothing.
    if (const auto file = m_library->resolve(title))
        loadReferenceFile(*file);
}
