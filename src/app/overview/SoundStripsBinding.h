#pragma once
// SoundStripsBinding: registers one set of overview strips (a SoundOverviewPanel) with a sound
// document: the strips follow the view state (selection, drag, strip width, normalisation), the
// calls model (call marks) and the document's render results, and read their settings when the
// document says they changed. Any number of panels may follow one document. Owned by its panel;
// main thread.

#include <QObject>
#include <QPointer>

class SoundDocument;
class SoundOverviewPanel;

class SoundStripsBinding : public QObject {
    Q_OBJECT
public:
    // Links `panel` to `document`; with `primary` the panel's visible part and waveform envelope
    // are what the document's zoom and normalisation measure (the main window's strips).
    SoundStripsBinding(SoundDocument& document, SoundOverviewPanel* panel, bool primary);

private:
    void applySettings();
    void showOverviewImage(const QImage& image, bool layout);

    QPointer<SoundDocument> m_document;
    SoundOverviewPanel* m_panel;
};
