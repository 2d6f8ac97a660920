/*
 * Draws the calls of a reference file as a translucent density picture under a frequency grid,
 * with a second grid view below it. The reference menu's signals lead to the load and clear
 * methods, which replace m_referenceCalls and request a repaint. Both child views hold no drawing
 * code: their paint events call back into the window, which has the data and colours. The lower
 * view takes its row spacing from the upper one's height, so the two share a frequency scale.
 */
#include "inspect/QZCallOverlay.h"

#include "inspect/QZCallsInspectorController.h"
#include "inspect/core/CallOverlayGrid.h"

#include "calls/CallsFile.h"
#include "calls/ui/QZCallOverlayView.h"
#include "calls/ui/ReferenceMenuButton.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kSystemBlue(0, 122, 255);
const QColor kSystemOrange(255, 149, 0);
// The reference grid's extent: 120 columns of 5 points by 50 rows of 10 points.
constexpr int kOverlayWidth = calloverlay::kColumns * 5;
// 500 points for 250 kHz make 2 points per kHz.
constexpr int kOverlayHeight = calldensity::kRows * 10;

// The large view: it draws through its window (its controller); keys go to its delegate.
class OverlayCanvas : public QZCallOverlayView {
public:
    // The canvas keeps a plain pointer to the window it draws through, so it must not outlive it.
    explicit OverlayCanvas(QZCallOverlay* controller)
        : m_controller(controller)
    {
        setController(controller);
        setDelegate(controller);
        // The reference grid fills the view: 0 … 250 kHz over its height.
        setFixedSize(kOverlayWidth, kOverlayHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_controller->drawOverlay(p, size());
    }

private:
    QZCallOverlay* m_controller;
};

// Grey grid lines across `width`, y up within `height`.
void strokeHorizontal(QPainter& p, const std::vector<calldensity::AxisLine>& lines, double width, double height)
{
    // Axis positions count from the bottom and the painter from the top, hence the subtraction.
    for (const calldensity::AxisLine& line : lines)
        p.drawLine(QPointF(0, height - line.y), QPointF(width, height - line.y));
}

QPen gridPen() { return QPen(QColor(Qt::gray), 0.5); }

} // namespace

QZCallOverlay::QZCallOverlay(const QString& documentName, SettingsStore* settings, QWidget* parent)
    : QZSubWindowController(parent)
    , m_settings(settings)
{
    setWindowTitle(windowTitleForDocumentDisplayName(documentName));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    // Created without a parent; adding it to the layout of the central widget gives it one.
    m_referenceButton = new ReferenceMenuButton;
    m_referenceButton->setDownloadAddress(referenceArchiveAddress());
    connect(m_referenceButton, &ReferenceMenuButton::noReferenceChosen, this, &QZCallOverlay::clearReference);
    connect(m_referenceButton, &ReferenceMenuButton::otherFileChosen, this, &QZCallOverlay::loadOtherReferenceFile);
    connect(m_referenceButton, &ReferenceMenuButton::referenceChosen, this, &QZCallOverlay::loadInternalReference);
    layout->addWidget(m_referenceButton, 0, Qt::AlignLeft);
    m_overlayView = new OverlayCanvas(this);
    layout->addWidget(m_overlayView);
    m_histoView = new QZCallHistoView(this);
    // The stretch gives spare height to the lower view, as the canvas has a fixed size.
    layout->addWidget(m_histoView, 1);
    setCentralWidget(central);
}

QZCallOverlay::~QZCallOverlay()
{
    qInfo().noquote() << " QZCallOverlay controller deinitialized";
}

QString QZCallOverlay::windowTitleForDocumentDisplayName(const QString& displayName)
{
    return displayName + tr(" - Call overlay");
}

bool QZCallOverlay::darkAppearance() const
{
    // Lightness runs from 0 to 255, so a window colour in the darker half counts as dark.
    return palette().color(QPalette::Window).lightness() < 128;
}

QColor QZCallOverlay::referenceColor() const
{
    return darkAppearance() ? kSystemOrange : kSystemBlue;
}

void QZCallOverlay::setReferenceLibrary(std::optional<ReferenceLibrary> library)
{
    // The button keeps the library, and loadInternalReference reads it back from there.
    m_referenceButton->setLibrary(std::move(library));
}

void QZCallOverlay::removeReference()
{
    // Only the calls go; the title is cleared by clearReference or replaced by
    // loadInternalReference.
    m_referenceCalls.clear();
    m_overlayView->update();
}

void QZCallOverlay::clearReference()
{
    removeReference();
    m_referenceTitle.clear();
}

void QZCallOverlay::loadOtherReferenceFile()
{
    removeReference();
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load Reference"), QString(), tr("Calls files (*.qzCalls)"));
    if (!path.isEmpty())
        loadReferenceFile(path);
}

void QZCallOverlay::loadInternalReference(const QString& relativePath)
{
    removeReference();
    // Set before the file is looked up, because the message below names it. Only the last suffix
    // is cut: "a/b.c.qzCalls" becomes "b.c".
    m_referenceTitle = QFileInfo(relativePath).completeBaseName();
    const std::optional<ReferenceLibrary>& library = m_referenceButton->library();
    const std::optional<QString> path = library ? library->resolve(relativePath) : std::nullopt;
    // Covers a missing library, a path it does not resolve and a file that is gone. The order
    // matters, as *path may be read only once it is known to be set.
    if (!path || !QFileInfo(*path).isFile()) {
        showMessage(tr("The reference “%1” is no longer in the reference library.").arg(m_referenceTitle));
        return;
    }
    loadReferenceFile(*path);
}

// Appends to m_referenceCalls, so callers run removeReference first; otherwise the old and new
// references would be drawn together. A file that cannot be read adds nothing.
void QZCallOverlay::loadReferenceFile(const QString& path)
{
    const std::optional<callsfile::Contents> contents = callsfile::read(path);
    if (!contents)
        return;
    for (const CallMeasurements& call : contents->calls)
        if (std::vector<calldensity::Cell> cells = calloverlay::referenceCells(call); !cells.empty())
            m_referenceCalls.push_back(std::move(cells));
    m_overlayView->update();
}

QString QZCallOverlay::referenceArchiveAddress() const
{
    return QZCallsInspectorController::archiveAddress(m_settings, QStringLiteral("/Sonvexa/RefObjects.zip"));
}

void QZCallOverlay::showMessage(const QString& text)
{
    m_lastMessage = text;
    // A message still open is deleted first, so that only the newest one shows.
    delete m_message.data();
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_message = box;
    // open() returns at once, so the caller carries on while the box is showing.
    box->open();
}

void QZCallOverlay::keyDown(QKeyEvent* event)
{
    // An ignored key event is passed on by Qt to the parent widget.
    event->ignore();
}

void QZCallOverlay::drawOverlay(QPainter& p, const QSize& size) const
{
    const double W = size.width();
    const double H = size.height();
    p.fillRect(QRectF(0, 0, W, H), palette().color(QPalette::Base));

    // The reference calls, each cell at its share of its call's points, the whole at 0.33.
    if (!m_referenceCalls.empty()) {
        // The cells go to a picture of their own, so overlaps add up before the common opacity
        // applies. Two cells of 0.5 on one spot give 0.75, and at 0.33 about 0.25 on screen.
        QImage cells(size, QImage::Format_ARGB32_Premultiplied);
        cells.fill(Qt::transparent);
        QPainter c(&cells);
        const QColor colour = referenceColor();
        for (const std::vector<calldensity::Cell>& call : m_referenceCalls)
            for (const calldensity::Cell& cell : call) {
                const QRectF up = calldensity::cellFrame(cell, calloverlay::kMagnify);
                // The frame has its origin at the bottom: at H = 500, a cell from 20 to 30 is
                // filled from 470 down to 480.
                c.setOpacity(cell.value);
                c.fillRect(QRectF(up.x(), H - up.y() - up.height(), up.width(), up.height()), colour);
            }
        // Painting on the picture must end before it is drawn into the view.
        c.end();
        p.save();
        p.setOpacity(0.33);
        p.drawImage(QPointF(0, 0), cells);
        p.restore();
    }

    // The frequency grid with its labels, over the calls.
    const std::vector<calldensity::AxisLine> lines = calloverlay::frequencyLines(H);
    p.setPen(gridPen());
    strokeHorizontal(p, lines, W, H);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(darkAppearance() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    for (const calldensity::AxisLine& line : lines)
        p.drawText(QPointF(2, H - (line.y - 0.5) - 2), QString::number(line.label));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));

    if (!m_referenceTitle.isEmpty()) {
        QFont titleFont(QStringLiteral("Helvetica"));
        titleFont.setPixelSize(12);
        p.setFont(titleFont);
        p.setPen(darkAppearance() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
        p.drawText(QRectF(10, H - 20, 200, 20), Qt::AlignLeft | Qt::AlignVCenter, m_referenceTitle);
    }
}

void QZCallOverlay::drawHistogram(QPainter& p, const QSize& size) const
{
    const double W = size.width();
    const double H = size.height();
    p.fillRect(QRectF(0, 0, W, H), palette().color(QPalette::Base));
    p.setPen(gridPen());
    // The rows follow the overlay's frequency scale.
    std::vector<calldensity::AxisLine> lines = calldensity::axisLines(m_overlayView->height());
    // Lines beyond this view's height are dropped: at 120 points high, only those up to y = 120
    // remain.
    std::erase_if(lines, [H](const calldensity::AxisLine& line) { return line.y > H; });
    strokeHorizontal(p, lines, W, H);
    for (double x : calloverlay::histogramColumns(W))
        p.drawLine(QPointF(x, 0), QPointF(x, H));
    p.setPen(QPen(Qt::black, 1));
    p.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
}

QZCallHistoView::QZCallHistoView(QZCallOverlay* controller, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
{
    // Keeps the view usable in a small window; anything above this comes from the layout's
    // stretch.
    setMinimumHeight(120);
}

void QZCallHistoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_controller->drawHistogram(p, size());
}
