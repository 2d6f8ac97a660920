/*
 * Holds the poles of the graphical filter and applies the curve they describe as an edit of the
 * document. The designer view draws the poles and reports the pressed handle and the drag points;
 * this class changes the pole and answers with the new handle centre. Filtering turns the poles
 * into a gain curve first, and the edit works on that copy alone.
 */
#include "tools/GraphicalFilter.h"

#include "tools/FilterView.h"
#include "tools/SheetSupport.h"
#include "app/core/SoundDocumentModels.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <memory>

using namespace graphicalfilter;

GraphicalFilter::GraphicalFilter(SoundDocumentModels& target, QWidget* parent)
    : QDialog(parent)
    , m_target(target)
{
    setWindowTitle(tr("Graphical Filter"));
    setWindowModality(Qt::WindowModal);
    m_samplerate = target.sound() ? target.sound()->header().samplerate : 0;
    m_maxFreq = maxFreqForRate(m_samplerate);

    m_designerView = new FilterView(this, this);
    // The rate times 2/1024, cut to a whole number: 44100 gives 86.
    m_resolutionLabel = new QLabel(QString::number(int64_t(m_samplerate * 0.0009765625 * 2)), this);

    auto* buttons = new QDialogButtonBox(this);
    auto* reset = buttons->addButton(tr("Reset"), QDialogButtonBox::ResetRole);
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    auto* apply = buttons->addButton(tr("Filter"), QDialogButtonBox::AcceptRole);
    apply->setDefault(true);
    connect(reset, &QPushButton::clicked, this, &GraphicalFilter::resetFilter);
    connect(cancel, &QPushButton::clicked, this, &GraphicalFilter::cancelSheet);
    connect(apply, &QPushButton::clicked, this, &GraphicalFilter::filter);

    auto* resolutionRow = new QHBoxLayout;
    resolutionRow->addWidget(new QLabel(tr("Resolution (Hz):"), this));
    resolutionRow->addWidget(m_resolutionLabel);
    resolutionRow->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_designerView, 1);
    layout->addLayout(resolutionRow);
    layout->addWidget(buttons);
    resize(680, 420);

    // Has to follow the creation of the view, because setting the poles rebuilds its handles.
    resetFilter();
}

void GraphicalFilter::setFilterPoles(std::vector<Pole> poles)
{
    m_filterPoles = std::move(poles);
    m_designerView->showPoleHandles();
}

void GraphicalFilter::resetFilter()
{
    setFilterPoles(initialPoles(m_maxFreq));
}

std::vector<float> GraphicalFilter::gainCurve() const
{
    return graphicalfilter::gainCurve(m_filterPoles, m_samplerate);
}

std::optional<QPointF> GraphicalFilter::dragSelectedPole(double x, double y, double plotWidth,
                                                         double plotHeight)
{
    if (!m_selected)
        return std::nullopt;
    // Without a selected pole or a result from dragPole(), the poles stay unchanged and the view
    // leaves its handle alone.
    const auto r = dragPole(m_filterPoles, *m_selected, x, y, plotWidth, plotHeight, m_maxFreq);
    if (!r)
        return std::nullopt;
    // The pole is changed in place. Going through setFilterPoles() would rebuild the handles and
    // drop the one being dragged. The level is stored as its text from attenuationValues, which
    // the view turns back into a level with levelOf().
    Pole& pole = m_filterPoles[size_t(*m_selected)];
    pole.freq = r->freq;
    pole.attent = QLatin1String(attenuationValues[size_t(r->level)]);
    return QPointF(r->handleX, r->handleY);
}

void GraphicalFilter::filter()
{
    const SoundContainer* sound = m_target.sound();
    if (!sound) {
        done(1);
        return;
    }
    // The answer is known here when the edit ran at once; a long sound is filtered behind the
    // progress sheet after this sheet has ended.
    auto returnCode = std::make_shared<std::atomic<int>>(1);
    {
        // The inner scope ends the wait cursor before done() closes the sheet.
        sheetsupport::WaitCursor wait;
        m_target.editSound(tr("Filtering sound ..."),
            [curve = gainCurve(), returnCode](SoundContainer& sound, const std::atomic<bool>&)
                -> SoundDocumentModels::SoundEditApply {
                std::optional<SoundContainer> filtered = curveFilter(sound, curve);
                returnCode->store(filtered ? 1 : 0);
                // With no filtered copy the sound is left as it was, nothing is installed, and the
                // code is 0.
                if (!filtered)
                    return {};
                sound = std::move(*filtered);
                return SoundDocumentModels::installEditedSound();
            });
    }
    done(returnCode->load());
}

void GraphicalFilter::cancelSheet()
{
    done(0);
}
