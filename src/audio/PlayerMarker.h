#pragma once
// PlayerMarker: the play-position marker on the waveform strip: a green line one pixel wide and as
// high as the strip, moved to where the player is. Made by the document when the player opens (a
// child of the strip's view) and dropped when the player closes. Main thread.

#include <QWidget>

#include <cstdint>

class PlayerMarker : public QWidget {
    Q_OBJECT
public:
    explicit PlayerMarker(QWidget* overviewView);

    // x of a played position: (selection start + position) ÷ sample count × width.
    static double markerX(int64_t selectionStart, int64_t position, int64_t sampleCount, double width);
    // Moves the line for a position the player reports (samples from the start of its range).
    void movePlayerMarker(int64_t selectionStart, int64_t position, int64_t sampleCount);

protected:
    void paintEvent(QPaintEvent* event) override;
};
