#pragma once
// EditMagView: the magnified waveform of the selection popover: 200 samples around the selection's
// start on the left and 200 before its end on the right (at 450 samples across the view), each
// window with a green mark at the selection's edge, from the active channel, scaled by the
// document's normalisation. Owned by its popover; main thread.

#include <QWidget>

#include <cstdint>

class EditSelectionViewCtrl;

class EditMagView : public QWidget {
    Q_OBJECT
public:
    explicit EditMagView(EditSelectionViewCtrl* delegate, QWidget* parent = nullptr);

    // The sample windows drawn for a selection (start, end) in a sound of `sampleCount` samples:
    // the start window begins at `first` with its mark at first + 100; the end window ends at `d`
    // with its mark at `c`.
    struct Windows {
        int64_t first = 0;
        int64_t c = 0;
        int64_t d = 0;
    };
    static Windows windows(int64_t start, int64_t end, int64_t sampleCount);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EditSelectionViewCtrl* m_delegate;
};
