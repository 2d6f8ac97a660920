#include "inspect/QZCallOverlay.h"

#include "inspect/ReferenceMenu.h"
#include "inspect/core/InspectorReferenceLibrary.h"

#include "calls/CallsFile.h"

#include <QDebug>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

const QColor kSystemBlue(0, 122, 255);
const QColor kSystemOrange(255, 149, 0);
// The reference grid's extent: 120 columns of 5 points by 50 rows of 10 points.
constexpr int kOverlayWidth = calloverlay::kColumns * 5;
constexpr int kOverlayHeight = calloverlay::kRows * 10;

// The large view: it draws through its window and hands its keys to it.
class OverlayCanvas : public QWidget {
public:
    explicit OverlayCanvas(QZCallOverlay* controller)
        : m_controller(controller)
    {
        setFocusPolicy(Qt::StrongFocus);
        // The reference grid fills the view: 0 … 250 kHz over its height.
        setFixedSize(kOverlayWidth, kOverlayHeight);
    }
    QSize sizeHint() const override { return {kOverlayWidth, kOverlayHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_controller->drawOverlay(p, size());
    }
    void keyPressEvent(QKeyEvent* event) override { m_controller->keyDown(event); }
    void mousePressEvent(QMouseEvent*) override { setFocus(Qt::MouseFocusReason); }

private:
    QZCallOverlay* m_controller;
};

// Grey grid lines of half a point on whole-point-and-a-half positions (y up within `height`).
void strokeHorizontal(QPainter& p, const std::vector<calloverlay::AxisLine>& lines, double width, double height)
{
    for (const calloverlay::AxisLine& line : lines)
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
    auto* controls = new QHBoxLayout;
    m_referencePopup = new QToolButton;
    m_referencePopup->setText(tr("Reference"));
    m_referencePopup->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(m_referencePopup);
    QAction* none = menu->addAction(tr("No Reference"), this, [this] { loadReferenceCalls(kClearTag); });
    none->setData(kClearTag);
    menu->addAction(tr("Other Reference File…"), this, [this] { loadReferenceCalls(0); });
    menu->addSeparator();
    m_referencePopup->setMenu(menu);
    m_initialItemCount = int(menu->actions().size());
    m_downloadButton = new QToolButton;
    m_downloadButton->setText(tr("Download References"));
    connect(m_downloadButton, &QToolButton::clicked, this, &QZCallOverlay::downloadReferences);
    controls->addWidget(m_referencePopup);
    controls->addStretch();
    controls->addWidget(m_downloadButton);
    layout->addLayout(controls);
    m_overlayView = new OverlayCanvas(this);
    layout->addWidget(m_overlayView, 1);
    m_histoView = new QZCallHistoView(this);
    layout->addWidget(m_histoView);
    setCentralWidget(central);

    if (InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared())
        connect(library, &InspectorReferenceLibrary::downloadFinished, this, &QZCallOverlay::downloadFinished);
    buildReferenceMenu();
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
    return palette().color(QPalette::Window).lightness() < 128;
}

QColor QZCallOverlay::referenceColor() const
{
    return darkAppearance() ? kSystemOrange : kSystemBlue;
}

void QZCallOverlay::buildReferenceMenu()
{
    referencemenu::rebuild(m_referencePopup->menu(), m_initialItemCount,
        [this](const QString& relativePath, const QString& title) { loadInternalReference(relativePath, title); });
}

void QZCallOverlay::clearReference()
{
    m_referenceGrids.clear();
    m_overlayView->update();
}

void QZCallOverlay::loadReferenceCalls(int tag)
{
    clearReference();
    if (tag == kClearTag) {
        m_referenceTitle.clear();
        return;
    }
    const QString path = QFileDialog::getOpenFileName(
        this, tr("Load Reference"), QString(), tr("Calls files (*.qzCalls)"));
    if (!path.isEmpty())
        loadReferenceFile(path);
}

void QZCallOverlay::loadInternalReference(const QString& relativePath, const QString& title)
{
    clearReference();
    m_referenceTitle = title;
    m_overlayView->update();
    const InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared();
    const std::optional<QString> path = library ? library->resolve(relativePath) : std::nullopt;
    if (!path || !QFileInfo(*path).isFile()) {
        showMessage(tr("The reference “%1” is no longer in the reference library.").arg(title));
        return;
    }
    loadReferenceFile(*path);
}

void QZCallOverlay::loadReferenceFile(const QString& path)
{
    const std::optional<callsfile::Contents> contents = callsfile::read(path);
    if (!contents)
        return;
    for (const CallMeasurements& call : contents->calls)
        if (std::optional<calloverlay::Grid> grid = calloverlay::referenceGrid(call))
            m_referenceGrids.push_back(std::move(*grid));
    m_overlayView->update();
}

QString QZCallOverlay::referenceArchiveAddress() const
{
    return InspectorReferenceLibrary::archiveAddress(m_settings, QStringLiteral("/Sonvexa/RefObjects.zip"));
}

void QZCallOverlay::downloadReferences()
{
    InspectorReferenceLibrary* library = InspectorReferenceLibrary::shared();
    if (!library) {
        showMessage(tr("There is no place for the reference library on this computer."));
        return;
    }
    if (library->isDownloading()) {
        m_downloadRequested = true;
        return;
    }
    m_downloadRequested = library->startDownload(referenceArchiveAddress(), this);
}

void QZCallOverlay::downloadFinished(bool ok, const QString& message)
{
    if (!m_downloadRequested)
        return;
    m_downloadRequested = false;
    if (ok)
        buildReferenceMenu();
    else if (!message.isEmpty())
        showMessage(message);
}

void QZCallOverlay::showMessage(const QString& text)
{
    m_lastMessage = text;
    delete m_message.data();
    auto* box = new QMessageBox(QMessageBox::Warning, windowTitle(), text, QMessageBox::Ok, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_message = box;
    box->open();
}

void QZCallOverlay::keyDown(QKeyEvent* event)
{
    event->ignore();
}

void QZCallOverlay::drawOverlay(QPainter& p, const QSize& size) const
{
    const double W = size.width();
    const double H = size.height();
    p.fillRect(QRectF(0, 0, W, H), palette().color(QPalette::Base));

    // The reference calls, each cell at its share of its call's points, the whole at 0.33.
    if (!m_referenceGrids.empty()) {
        QImage cells(size, QImage::Format_ARGB32_Premultiplied);
        cells.fill(Qt::transparent);
        QPainter c(&cells);
        const QColor colour = referenceColor();
        for (const calloverlay::Grid& grid : m_referenceGrids)
            for (int r = 0; r < calloverlay::kRows; ++r)
                for (int col = 0; col < calloverlay::kColumns; ++col)
                    if (const float v = grid.at(r, col); v > 0) {
                        const QRectF up = calloverlay::cellRect(r, col);
                        c.setOpacity(v);
                        c.fillRect(QRectF(up.x(), H - up.y() - up.height(), up.width(), up.height()), colour);
                    }
        c.end();
        p.save();
        p.setOpacity(0.33);
        p.drawImage(QPointF(0, 0), cells);
        p.restore();
    }

    // The frequency grid with its labels, over the calls.
    const std::vector<calloverlay::AxisLine> lines = calloverlay::frequencyLines(H);
    p.setPen(gridPen());
    strokeHorizontal(p, lines, W, H);
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(10);
    p.setFont(font);
    p.setPen(darkAppearance() ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    for (const calloverlay::AxisLine& line : lines)
        p.drawText(QPointF(2, H - (line.y - 0.5) - 2), QString::number(line.kHz));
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
    std::vector<calloverlay::AxisLine> lines;
    const double s = m_overlayView->height() / 10.0;
    for (int i = 1; i < int(s); ++i) {
        const double y = std::floor(i * s) + 0.5;
        if (y > H)
            break;
        lines.push_back({y, 0});
    }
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
    setMinimumHeight(120);
}

void QZCallHistoView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    m_controller->drawHistogram(p, size());
}
