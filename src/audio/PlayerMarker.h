#pragma once
// PlayerMarker: the play-position marker on the waveform strip: a green line one pixel wide and as
// high as the strip, moved to where the player stands. Made by the player session when the player
// opens, put over the strip through the sound window's strip door, and dropped when the player
// closes; it follows the play position of the document's view state. Main thread.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>

class SoundViewState;

class PlayerMarker : public QWidget {
    Q_OBJECT
public:
    // At x 0 over `strip`; without one it stays hidden until it is given a parent.
    explicit PlayerMarker(QWidget* strip = nullptr);

    // Moves with `state`'s play position (held weakly), over a sound of the sample count (per
    // channel) set last.
    void follow(const SoundViewState& state);
    void setSampleCount(int64_t sampleCount) { m_sampleCount = sampleCount; }

    // x of a played position: (selection start + position) ÷ sample count × width.
    static double markerX(int64_t selectionStart, int64_t position, int64_t sampleCount, double width);
    // Moves the line for a position the player reports (samples from the start of its range). Over
    // a strip the fraction is of the strip's whole width, shown at the strip's scroll position.
    void movePlayerMarker(int64_t selectionStart, int64_t position, int64_t sampleCount);

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Puts the line at the last reported place; again whenever the strip scrolls or zooms.
    void placeLine();
    void followStrip();

    QPointer<const SoundViewState> m_state;
    int64_t m_sampleCount = 0;
    std::optional<double> m_fraction; // of the sound, where the line stands
    QMetaObject::Connection m_stripScrolled;
};
