/*
 * Builds the generator sheet, reads its controls into a request and hands that to the document as
 * a sound edit. The edit runs in three steps: the first reads selection and insert mark from the
 * document, the second generates the new samples, and the third installs them and moves the calls.
 * A shared return code links the edit to the sheet, which ends with whatever value the code has
 * once the edit has been handed over.
 */
#include "tools/GenerateSound.h"

#include "sound/Checked.h"
#include "tools/SheetSupport.h"
#include "app/core/SoundDocumentModels.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cmath>

using namespace tonegenerator;

GenerateSound::GenerateSound(SoundDocumentModels& target, QWidget* parent)
    : QDialog(parent)
    , m_target(target)
{
    setWindowTitle(tr("Generate Sound"));
    setWindowModality(Qt::WindowModal);
    // Rate 0 stands for no sound and leads to the 1000 Hz default below. The halving is in
    // integers and the test is strict: 96000 gives 48000 and selects 40000, while 80000 gives
    // exactly 40000 and stays at 1000.
    const int rate = target.sound() ? target.sound()->header().samplerate : 0;

    m_amplitudeWhite = new QLineEdit(this);
    m_amplitudeSinus = new QLineEdit(this);
    // A bat-call frequency when the rate allows it, else an audible tone.
    m_frequencySinus = new QLineEdit(rate / 2 > 40000 ? QStringLiteral("40000")
                                                      : QStringLiteral("1000"), this);
    m_generatorTab = new QTabWidget(this);
    auto* silence = new QWidget(this);
    auto* silenceForm = new QFormLayout(silence);
    silenceForm->addRow(new QLabel(tr("Samples of value 0."), silence));
    m_generatorTab->addTab(silence, tr("Silence"));
    auto* noise = new QWidget(this);
    auto* noiseForm = new QFormLayout(noise);
    noiseForm->addRow(tr("Amplitude (%):"), m_amplitudeWhite);
    m_generatorTab->addTab(noise, tr("White Noise"));
    auto* sine = new QWidget(this);
    auto* sineForm = new QFormLayout(sine);
    sineForm->addRow(tr("Amplitude (%):"), m_amplitudeSinus);
    sineForm->addRow(tr("Frequency (Hz):"), m_frequencySinus);
    m_generatorTab->addTab(sine, tr("Sine"));

    m_durationWhite = new QLineEdit(this);
    m_overwriteBox = new QCheckBox(tr("Overwrite selection"), this);
    m_fadeInButton = new QCheckBox(tr("Fade in"), this);
    m_fadeOutButton = new QCheckBox(tr("Fade out"), this);
    connect(m_overwriteBox, &QCheckBox::toggled, this, &GenerateSound::setOverwrite);

    auto* form = new QFormLayout;
    form->addRow(tr("Duration (s):"), m_durationWhite);
    form->addRow(m_overwriteBox);
    form->addRow(m_fadeInButton);
    form->addRow(m_fadeOutButton);

    auto* buttons = new QDialogButtonBox(this);
    auto* generate = buttons->addButton(tr("Generate"), QDialogButtonBox::AcceptRole);
    generate->setDefault(true);
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(generate, &QPushButton::clicked, this, &GenerateSound::generateAndEndSheet);
    connect(cancel, &QPushButton::clicked, this, &GenerateSound::cancelSheet);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_generatorTab);
    layout->addLayout(form);
    layout->addWidget(buttons);

    // Brings the still unchecked box and the duration field in line with the overwrite default. It
    // must come before windowDidLoad(), which takes overwriting back when there is no selection.
    setOverwrite(true);
    windowDidLoad();
}

void GenerateSound::windowDidLoad()
{
    m_durationWhite->setText(QStringLiteral("1"));
    m_amplitudeSinus->setText(QStringLiteral("50"));
    m_amplitudeWhite->setText(QStringLiteral("50"));
    // With no selection, or an empty one, only insertion is possible, so the box is cleared and
    // locked; clearing it also opens the duration field.
    const auto size = m_target.selectionSize();
    if (!size || *size < 1) {
        setOverwrite(false);
        m_overwriteBox->setEnabled(false);
    }
}

// Called from code and from the box's toggled signal. setChecked() enters this method again
// through that signal, but box and argument then agree, so it ends after one extra pass.
void GenerateSound::setOverwrite(bool overwrite)
{
    m_overwrite = overwrite;
    if (m_overwriteBox->isChecked() != overwrite)
        m_overwriteBox->setChecked(overwrite);
    // An overwrite takes its length from the selection.
    m_durationWhite->setEnabled(!overwrite);
}

ToneRequest GenerateSound::request() const
{
    using sheetsupport::fieldValue;
    ToneRequest r;
    // The tab index is used directly as the ToneKind value, so the order in which the constructor
    // adds the tabs must match the enum. The clamp also turns the −1 of a tab widget without a
    // current page into 0.
    r.kind = ToneKind(std::clamp(m_generatorTab->currentIndex(), 0, 2));
    r.amplitudeWhite = fieldValue(m_amplitudeWhite);
    r.amplitudeSinus = fieldValue(m_amplitudeSinus);
    // The fraction is cut toward zero before the conversion to an integer: 1000.9 gives 1000.
    r.frequencySinus = sonvexa::checkedInt<int64_t>(std::trunc(fieldValue(m_frequencySinus)));
    r.overwrite = m_overwrite;
    r.durationSeconds = fieldValue(m_durationWhite);
    r.fadeIn = m_fadeInButton->isChecked();
    r.fadeOut = m_fadeOutButton->isChecked();
    return r;
}

void GenerateSound::generateAndEndSheet()
{
    const SoundContainer* sound = m_target.sound();
    if (!sound) {
        done(0);
        return;
    }
    // The generator's answer is known here when the edit ran at once; a long sound's edit, or one
    // that waits for the work before it, goes on after this sheet has ended. The sheet's choices
    // are the command's; the selection and the insert mark are those of the edit's turn.
    auto returnCode = std::make_shared<std::atomic<int>>(1);
    // The request is copied now, since the sheet may be gone when the work runs. The document is
    // held by a QPointer for the same reason, and its loss yields empty work. The return code is
    // shared because the closures can outlive this method; it starts at 1, which is what the sheet
    // ends with if the edit has not run by then.
    m_target.prepareSoundEdit(tr("Generating sound ..."),
        [request = request(), target = QPointer<SoundDocumentModels>(&m_target),
            returnCode]() -> SoundDocumentModels::SoundEditWork {
            if (!target)
                return {};
            return [request, start = target->selectionStart(), size = target->selectionSize(),
                       mark = target->insertMark(), returnCode](SoundContainer& sound,
                       const std::atomic<bool>&) -> SoundDocumentModels::SoundEditApply {
                ToneOutcome outcome = generate(sound, request, start, size, mark);
                returnCode->store(outcome.returnCode);
                const bool changed = outcome.sound.has_value();
                if (changed)
                    sound = std::move(*outcome.sound);
                // Only a result with neither new sound nor beep needs no apply step. A beep
                // without new sound still returns one, because the beep is sounded there and not
                // during the generation.
                if (!changed && !outcome.beep)
                    return {};
                return [beep = outcome.beep, changed, at = outcome.insertedAt,
                           count = outcome.insertedCount](
                           SoundDocumentModels& target, SoundContainer edited) {
                    if (beep)
                        QApplication::beep();
                    if (!changed)
                        return;
                    // The sound is replaced first, then the calls behind the insertion point are
                    // moved by the inserted count so that they keep their place in the sound. A
                    // count of 0 moves nothing.
                    target.replaceSound(std::move(edited));
                    if (count > 0)
                        target.moveCallsAfter(at, count);
                };
            };
        });
    done(returnCode->load());
}

void GenerateSound::cancelSheet()
{
    done(0);
}
