/*
 * Opens the editing sheets over a document's window and applies the amplification once its sheet
 * is accepted. Each opener asks canOpen first and passes its new sheet to openSheet. The other
 * sheets are handed the target itself, while the amplify sheet gets only the window, so its
 * settings come back through finished to amplifySheetDidEnd, which turns them into a queued edit.
 */
#include "tools/SoundToolSheets.h"

#include "tools/AmplifyController.h"
#include "tools/FilterSound.h"
#include "tools/GenerateSound.h"
#include "tools/GraphicalFilter.h"
#include "app/core/SoundDocumentModels.h"
#include "tools/core/AmplifyRule.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QTabWidget>

namespace soundtools {
namespace {

template <typename Sheet>
Sheet* openSheet(Sheet* sheet)
{
    // open() returns at once, so callers hold a pointer that is valid only until the sheet closes
    // and deletes itself.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

bool canOpen(const SoundDocumentModels& target)
{
    return target.documentWindow() && target.sound();
}

} // namespace

FilterSound* showFilterSheet(SoundDocumentModels& target)
{
    if (!canOpen(target))
        return nullptr;
    return openSheet(new FilterSound(target, target.documentWindow()));
}

GraphicalFilter* showGraphicalFilterSheet(SoundDocumentModels& target)
{
    if (!canOpen(target))
        return nullptr;
    return openSheet(new GraphicalFilter(target, target.documentWindow()));
}

GenerateSound* showGenerateSheet(SoundDocumentModels& target, std::optional<int> tab)
{
    if (!canOpen(target))
        return nullptr;
    if (target.sound()->channelCount() > 1) {
        QApplication::beep();
        return nullptr;
    }
    auto* sheet = new GenerateSound(target, target.documentWindow());
    // An absent or out-of-range tab leaves the sheet on the one it starts with.
    if (tab && *tab >= 0 && *tab < sheet->generatorTab()->count())
        sheet->generatorTab()->setCurrentIndex(*tab);
    return openSheet(sheet);
}

AmplifyController* amplifySound(SoundDocumentModels& target)
{
    if (!canOpen(target))
        return nullptr;
    auto* sheet = new AmplifyController(target.documentWindow());
    // The sheet is the connection's context, so the handler goes when it does; target is held by
    // reference and must outlive the sheet.
    QObject::connect(sheet, &QDialog::finished, sheet,
        [&target, sheet](int code) { amplifySheetDidEnd(target, *sheet, code); });
    return openSheet(sheet);
}

void amplifySheetDidEnd(SoundDocumentModels& target, const AmplifyController& sheet, int returnCode)
{
    if (returnCode != 1 || !target.sound())
        return;
    // Read here because the sheet may be gone when the edit's turn comes.
    const double factor = amplifyrule::amplifyFactor(sheet.unitIndex(), sheet.value());
    // The gain and "selection only" are the sheet's; the selection is the one of the edit's turn.
    target.prepareSoundEdit(QCoreApplication::translate("SoundToolSheets", "Amplifying sound ..."),
        [selectionOnly = sheet.selectionOnly(), models = QPointer<SoundDocumentModels>(&target),
            factor]() -> SoundDocumentModels::SoundEditWork {
            // The models can be destroyed before that turn; the QPointer is then null and no work
            // is returned.
            if (!models)
                return {};
            // The work carries copies of the selection and factor, so it never touches the models.
            return [selectionOnly, start = models->selectionStart(), size = models->selectionSize(),
                       factor](SoundContainer& sound,
                       const std::atomic<bool>&) -> SoundDocumentModels::SoundEditApply {
                auto amplified = amplifyrule::amplified(sound, selectionOnly, start, size, factor);
                if (!amplified)
                    return {};
                sound = std::move(*amplified);
                return SoundDocumentModels::installEditedSound();
            };
        });
}

} // namespace soundtools
