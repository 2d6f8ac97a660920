// Copy, paste and removal of a sonagram piece (the named pasteboard carries the piece with its
// resolution to other detail sonagrams and to the call generator), and the picture's save panel.

#include "detail/DetailSonagramExport.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "detail/core/SonagramPiece.h"

#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"
#include "sound/NamedPasteboard.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QMessageBox>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <vector>

// Cuts the piece out of the filtered image and works out its scale from the grey one, then writes
// both to the named pasteboard. The scale goes along because an image alone does not say how many
// milliseconds or kilohertz a pixel covers.
void QZSonagramWindow::copy()
{
    const auto& rect = m_sonaViewCtrl->view()->selectionRect();
    if (!rect || *rect == QRectF()) {
        QMessageBox box(QMessageBox::Information, tr("No selection"),
            tr("Please select parts of the sonagram first, for example a call that you want to "
               "copy.",
                "No selection for copy in extra sonagram"),
            QMessageBox::Ok, this);
        // The constructor puts the long sentence into the main text; these two calls leave a short
        // headline there and move the sentence to the informative text below it.
        box.setText(tr("No selection"));
        box.setInformativeText(tr(
            "Please select parts of the sonagram first, for example a call that you want to copy.",
            "No selection for copy in extra sonagram"));
        box.exec();
        return;
    }
    // Everything is made before the pasteboard is touched: a piece that cannot be made leaves the
    // previous one.
    const auto s = sound();
    const auto sizeMs = displaySizeMs();
    const auto piece = sonagrampiece::cut(m_sonaViewCtrl->filteredImage(), *rect);
    // The image test also guards the two divisions below, since a null image has width and height
    // 0.
    if (!s || s->header().samplerate <= 0 || !sizeMs || !piece || m_origImage.isNull())
        return;
    // A range of 480 ms on a grey image 960 columns wide gives 0.5 ms per column; 125 kHz on 250
    // rows gives 0.5 kHz per row.
    const double msPerColumn = double(*sizeMs) / m_origImage.width();
    const double kHzPerRow = s->maxFrequency() / m_origImage.height();
    QByteArray tiff;
    QBuffer buffer(&tiff);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.write(*piece))
        return;
    NamedPasteboard& board
        = NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName));
    board.clearContents();
    // pasteAt() walks the items in order, so the origin has to stand before the image that it
    // places.
    board.writeItems({NamedPasteboard::Item::text(QStringLiteral("origin: 0")),
        NamedPasteboard::Item::text(sonagrampiece::resolutionText(msPerColumn, kHzPerRow)),
        NamedPasteboard::Item::tiff(tiff)});
    QApplication::clipboard()->setImage(*piece);
}

void QZSonagramWindow::paste()
{
    QZSonagrammView* view = m_sonaViewCtrl->view();
    const QPointF mouse = view->viewPoint(view->mapFromGlobal(QCursor::pos()));
    // The pointer is tested against the part in view, not the whole picture: beyond that part it
    // counts as outside and pasteAt() gets no position.
    pasteAt(view->visibleRect().contains(mouse) ? std::optional<QPointF>(mouse) : std::nullopt);
}

// Reads the items in order: texts may set the origin, and an image goes into the present overlay
// or a new one. An empty pasteboard changes nothing.
void QZSonagramWindow::pasteAt(std::optional<QPointF> mouse)
{
    const auto items
        = NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName)).items();
    if (items.empty())
        return;
    // Negative means that no text has given an origin yet; 0 is a real one, the bottom of the
    // picture.
    float originY = -1;
    for (const auto& item : items) {
        // The first type an item offers of text and image decides.
        if (item.offers(QString::fromLatin1(NamedPasteboard::textType))) {
            const QString text = QString::fromUtf8(
                item.data.value(QString::fromLatin1(NamedPasteboard::textType)));
            // A text without an origin leaves the value of an earlier text in place.
            if (const auto y = sonagrampiece::originOf(text))
                originY = *y;
            continue;
        }
        if (!item.offers(QString::fromLatin1(NamedPasteboard::tiffType)))
            continue;
        const QImage image
            = QImage::fromData(item.data.value(QString::fromLatin1(NamedPasteboard::tiffType)));
        if (image.isNull()) {
            QApplication::beep();
            return;
        }
        auto overlay = m_sonaViewCtrl->sonaOverlay();
        if (overlay) {
            // A present overlay keeps its corner and takes the new image's size, one view unit per
            // pixel, so neither the pointer nor the origin moves it.
            overlay->setFrame(QRectF(overlay->frame().topLeft(), QSizeF(image.size())));
        } else {
            // View y grows upward and the frame starts at its lowest y. For an image 40 pixels
            // high and the pointer at (100, 90), the frame starts at (100, 50) without an origin,
            // so its upper left corner is at the pointer; with origin 0 it starts at (100, 0).
            QPointF origin(0, 0);
            if (originY >= 0)
                origin = QPointF(mouse ? mouse->x() : 0.0, originY);
            else if (mouse)
                origin = QPointF(mouse->x(), mouse->y() - image.height());
            overlay = m_sonaViewCtrl->makeSonaOverlay(QRectF(origin, QSizeF(image.size())));
        }
        overlay->setContents(image);
        m_sonaViewCtrl->redraw();
    }
}

void QZSonagramWindow::removeOverlay()
{
    if (m_sonaViewCtrl->sonaOverlay())
        m_sonaViewCtrl->removeSonaOverlay();
}

void QZSonagramWindow::saveImageVisibleImage()
{
    auto* dialog = new QFileDialog(this, tr("Save Image"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Qt's own dialog is needed: the options go into its layout, which a native panel does not
    // offer.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // The order PNG, JPEG, PDF is shared by these filters, the format box, the suffixes and the
    // cast to the export's format; a change has to be made in all of them.
    dialog->setNameFilters(
        {tr("PNG image (*.png)"), tr("JPEG image (*.jpg)"), tr("PDF document (*.pdf)")});
    dialog->setDefaultSuffix(QStringLiteral("png"));
    // The options beside the file list: format, visible part only, high resolution.
    auto* options = new QWidget(dialog);
    auto* format = new QComboBox(options);
    format->addItems({QStringLiteral("PNG"), QStringLiteral("JPG"), QStringLiteral("PDF")});
    auto* visible = new QCheckBox(tr("Visible part only"), options);
    visible->setChecked(m_sonagramSettings.image.visibleOnly);
    auto* hires = new QCheckBox(tr("High resolution (300 dpi)"), options);
    hires->setChecked(m_sonagramSettings.image.hiRes);
    // What the picture carries besides the sonagram, axes and markers.
    const DetailSonagramSettings::Image& stored = m_sonagramSettings.image;
    struct Layer {
        QCheckBox* box;
        DefaultsKey key;
    };
    const Layer layers[] = {
        {new QCheckBox(tr("Waveform"), options), DefaultsKey::DetailSonaImageWave},
        {new QCheckBox(tr("dB scale"), options), DefaultsKey::DetailSonaImagedBScale},
        {new QCheckBox(tr("Call marks"), options), DefaultsKey::DetailSonaImageCallOverlay},
        {new QCheckBox(tr("Call information"), options), DefaultsKey::DetailSonaImageCallInfo},
        {new QCheckBox(tr("Large font"), options), DefaultsKey::DetailSonaImageLargeFont},
    };
    // Matched to `layers` by index, so both lists need the same order.
    const bool on[] = {stored.wave, stored.dBScale, stored.callOverlay, stored.callInfo, stored.largeFont};
    auto* rows = new QVBoxLayout(options);
    rows->setContentsMargins(0, 0, 0, 0);
    auto* row = new QHBoxLayout;
    row->addWidget(format);
    row->addWidget(visible);
    row->addWidget(hires);
    row->addStretch(1);
    rows->addLayout(row);
    auto* contents = new QHBoxLayout;
    for (size_t i = 0; i < std::size(layers); ++i) {
        layers[i].box->setChecked(on[i]);
        contents->addWidget(layers[i].box);
    }
    contents->addStretch(1);
    rows->addLayout(contents);
    // open() returns at once and the local array ends with this method; the vector is what the
    // handler below can copy and keep.
    std::vector<Layer> chosen(std::begin(layers), std::end(layers));
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(options, grid->rowCount(), 0, 1, grid->columnCount());
    connect(format, &QComboBox::currentIndexChanged, dialog, [dialog, hires](int index) {
        const char* suffixes[] = {"png", "jpg", "pdf"};
        // Qt reports -1 when a combo box has no current item; that would index outside both lists.
        if (index < 0 || index > 2)
            return;
        dialog->selectNameFilter(dialog->nameFilters().at(index));
        dialog->setDefaultSuffix(QString::fromLatin1(suffixes[index]));
        hires->setEnabled(index != 2);
    });
    connect(dialog, &QFileDialog::fileSelected, this,
        [this, format, visible, hires, chosen](const QString& path) {
            settings().setValue(
                keyString(DefaultsKey::DetailSonaImageVisibleOnly), visible->isChecked());
            settings().setValue(keyString(DefaultsKey::DetailSonaImageHiRes), hires->isChecked());
            // The window's value takes each option up from the store before the picture is drawn.
            for (const Layer& layer : chosen)
                settings().setValue(keyString(layer.key), layer.box->isChecked());
            // These options travel in `o`, while the layer choices reach the export through the
            // window's settings.
            detailexport::Options o;
            o.format = detailexport::Format(std::clamp(format->currentIndex(), 0, 2));
            o.visibleOnly = visible->isChecked();
            o.hiRes = hires->isChecked();
            QString error;
            if (!detailexport::writeImageFile(*this, path, o, &error)) {
                qWarning().noquote() << "Error creating image";
                auto* box = new QMessageBox(QMessageBox::Warning,
                    tr("The picture could not be saved."), error, QMessageBox::Ok, this);
                box->setAttribute(Qt::WA_DeleteOnClose);
                box->open();
            }
        });
    dialog->open();
}
