#include "tools/SoundToolSheets.h"

#include "tools/AmplifyController.h"
#include "tools/FilterSound.h"
#include "tools/GenerateSound.h"
#include "tools/GraphicalFilter.h"
#include "tools/SoundEditTarget.h"
#include "tools/core/AmplifyRule.h"

#include <QApplication>
#include <QTabWidget>

namespace soundtools {
namespace {

template <typename Sheet>
Sheet* openSheet(Sheet* sheet)
{
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

bool canOpen(const SoundEditTarget& target)
{
    return target.sheetWindow() && target.editedSound();
}

} // namespace

FilterSound* showFilterSheet(SoundEditTarget& target)
{
    if (!canOpen(target))
        return nullptr;
    return openSheet(new FilterSound(target, target.sheetWindow()));
}

GraphicalFilter* showGraphicalFilterSheet(SoundEditTarget& target)
{
    if (!canOpen(target))
        return nullptr;
    return openSheet(new GraphicalFilter(target, target.sheetWindow()));
}

GenerateSound* showGenerateSheet(SoundEditTarget& target, std::optional<int> tab)
{
    if (!canOpen(target))
        return nullptr;
    if (target.editedSound()->channelCount() > 1) {
        QApplication::beep();
        return nullptr;
    }
    auto* sheet = new GenerateSound(target, target.sheetWindow());
    if (tab && *tab >= 0 && *tab < sheet->generatorTab()->count())
        sheet->generatorTab()->setCurrentIndex(*tab);
    return openSheet(sheet);
}

AmplifyController* amplifySound(SoundEditTarget& target)
{
    if (!canOpen(target))
        return nullptr;
    auto* sheet = new AmplifyController(target.sheetWindow());
    QObject::connect(sheet, &QDialog::finished, sheet,
        [&target, sheet](int code) { amplifySheetDidEnd(target, *sheet, code); });
    return openSheet(sheet);
}

void amplifySheetDidEnd(SoundEditTarget& target, const AmplifyController& sheet, int returnCode)
{
    if (returnCode != 1 || !target.editedSound())
        return;
    const double factor = amplifyrule::amplifyFactor(sheet.unitIndex(), sheet.value());
    auto amplified = amplifyrule::amplified(*target.editedSound(), sheet.selectionOnly(),
        target.editSelectionStart(), target.editSelectionSize(), factor);
    if (amplified)
        target.replaceSound(std::move(*amplified));
}

} // namespace soundtools
