/*
 * Builds the amplify dialog and reports what was entered; no sound is touched here. The buttons
 * end the dialog through amplify() or cancelSheet(), and value(), unitIndex() and selectionOnly()
 * read the widgets directly, so they still answer after done() as long as the dialog exists.
 */
#include "tools/AmplifyController.h"

#include "tools/SheetSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

AmplifyController::AmplifyController(QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Amplify"));
    setWindowModality(Qt::WindowModal);
    m_amplifyValueField = new QLineEdit(QStringLiteral("6"), this);
    m_amplifyType = new QComboBox(this);
    // unitIndex() hands out the position, not the text, so dB must stay first and percent second;
    // translating the texts changes nothing.
    m_amplifyType->addItems({tr("dB"), tr("%")});
    m_filterSelectionOnly = new QCheckBox(tr("Selection only"), this);

    auto* row = new QHBoxLayout;
    row->addWidget(m_amplifyValueField, 1);
    row->addWidget(m_amplifyType);
    auto* form = new QFormLayout;
    form->addRow(tr("Gain:"), row);
    form->addRow(m_filterSelectionOnly);

    auto* buttons = new QDialogButtonBox(this);
    auto* apply = buttons->addButton(tr("Amplify"), QDialogButtonBox::AcceptRole);
    // Return in the gain field triggers Amplify.
    apply->setDefault(true);
    auto* cancel = buttons->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    connect(apply, &QPushButton::clicked, this, &AmplifyController::amplify);
    connect(cancel, &QPushButton::clicked, this, &AmplifyController::cancelSheet);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

float AmplifyController::value() const
{
    return float(sheetsupport::fieldValue(m_amplifyValueField));
}

int AmplifyController::unitIndex() const
{
    return m_amplifyType->currentIndex();
}

bool AmplifyController::selectionOnly() const
{
    return m_filterSelectionOnly->isChecked();
}

void AmplifyController::amplify()
{
    done(1);
}

void AmplifyController::cancelSheet()
{
    // The same code as QDialog::Rejected, which Escape gives as well.
    done(0);
}
