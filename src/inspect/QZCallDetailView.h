#pragma once
// QZCallDetailView: the call inspector's tile that shows the selected call large: a thick red curve
// over a frequency and a millisecond grid, optionally over the call's own sonagram and with its knee
// and myotis marks, and the loaded reference calls as small dots aligned at the call's start or end.
// Two round buttons in the upper right switch the sonagram and the marks.
//
// Each part is a cached picture redrawn when its inputs change; the sonagram is computed on the
// thread pool from a copy of the sound and coloured there. Main thread.

#include "framework/core/DocumentJobs.h"
#include "inspect/core/CallTileLayout.h"

#include <QImage>
#include <QMap>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/core/SoundDocumentModels.h"

class QZCallDetailView : public QWidget {
    Q_OBJECT
public:
    using References = QMap<QString, std::vector<CallMeasurements>>;

    explicit QZCallDetailView(QWidget* parent = nullptr);
    ~QZCallDetailView() override;

    void setSource(SoundDocumentModels* source);
    void setFrequencyStep(int step);
    void setColoring(const calltile::Coloring& coloring) { m_coloring = coloring; }
    // The range control's segment: 2 → 150 kHz, 1 → 100 kHz, else 50 kHz.
    void setMaxFrequencySegment(int segment);
    int maxFrequencySegment() const { return m_segment; }
    double maxFrequency() const { return calltile::maxFrequencyFor(m_segment); }
    void setAlignReferencesAtEnd(bool atEnd);
    void setReferenceMeasures(std::optional<References> references);

    double msMax() const { return m_msMax; }
    double callsize() const { return m_callsize; }
    int selectedCall() const { return m_selectedCall; }
    // The frequency lines (kHz) of labels and grid alike.
    std::vector<int> frequencyLines() const;

    // Shows call `index` of the source (nothing for an index outside the list).
    void showSelectedCall(int index);
    // Recomputes the sonagram of the selected call in the background (not at other rates than 500 kHz).
    void updateCallSonagram();
    // The sound range of the last sonagram asked for.
    std::optional<calltile::SonagramRange> lastSonagramRange() const { return m_lastRange; }
    // Where the sonagram picture lies (points, lower-left origin), and the picture itself.
    QRectF sonagramRect() const;
    const QImage& sonagramImage() const { return m_sonaImage; }
    // A background sonagram is being computed.
    bool isRenderingSonagram() const { return m_awaitingSonagram; }

    bool isSonagramHidden() const { return m_sonaHidden; }
    bool areExtrasHidden() const { return m_extrasHidden; }
    double sonaOpacity() const { return m_sonaOpacity; }
    double callOpacity() const { return m_callOpacity; }
    void setSonaOpacity(double opacity);
    void setCallOpacity(double opacity);
    // The buttons' rectangles (points, lower-left origin).
    QRectF sonaButtonRect() const { return {width() - 28.0, height() - 28.0, 24, 24}; }
    QRectF extraButtonRect() const { return {width() - 60.0, height() - 28.0, 24, 24}; }
    // What a click at (x, y) from the lower-left corner does.
    void clickAt(const QPointF& point);
    QMessageBox* lastAlert() const { return m_alert; }

    // Draws the tile; without the buttons for picture exports.
    void render(QPainter& painter, bool withButtons = true);

    QSize sizeHint() const override { return {420, 300}; }

signals:
    // The sonagram was shown or hidden (the inspector shows its opacity slider with it).
    void sonagramVisibilityChanged(bool visible);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const CallMeasurements* currentCall() const;
    int samplerate() const;
    QImage newPicture() const;
    void renderGrid();
    void renderCurve();
    void renderExtras();
    void renderReferences();
    void renderButtons();
    void scaleSonagram();
    void renderAll();

    QPointer<SoundDocumentModels> m_source;
    int m_step = 15;
    int m_segment = 1;
    bool m_alignAtEnd = false;
    std::optional<References> m_references;
    calltile::Coloring m_coloring;
    double m_msMax = 30;
    double m_callsize = 0;
    int m_selectedCall = -1;
    bool m_sonaHidden = true;
    bool m_extrasHidden = false;
    double m_sonaOpacity = 0.5;
    double m_callOpacity = 1.0;

    QImage m_grid, m_curve, m_extras, m_referencesPicture, m_buttons;
    QImage m_sonaImage;   // coloured, one column per analysis step, row 0 the lowest frequency
    QImage m_sonaScaled;  // fitted to sonagramRect, ready to blit
    std::optional<calltile::SonagramRange> m_lastRange;
    std::optional<calltile::SonagramRange> m_sonaRange;  // the range the shown image was made from
    double m_sonaCallStart = 0;
    double m_sonaMsMax = 9;
    DocumentJobs* m_jobs;
    DocumentJobs::Slot m_imageJob {*m_jobs};
    bool m_awaitingSonagram = false;
    QPointer<QMessageBox> m_alert;
};
