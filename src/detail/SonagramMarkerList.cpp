/*
 * Edits a sonagram window's markers through a popover table, a comment sheet and marker files. The
 * window owns the list: most edits copy it, change the copy and hand it back through
 * setUserMarkers, while updateOrientation and updateMarkerPositions write into it in place. A new
 * marker goes from beginComment through the sheet to finishComment. Both ways of reading a file
 * end in takeReadMarkers, which checks the points before it replaces anything. Table rows are
 * indexes into the list, so the editing methods check them against its current size before use.
 */
#include "detail/SonagramMarkerList.h"

#include "detail/MarkerFilePanels.h"
#include "detail/QZSonagramViewController.h"
#include "detail/QZSonagramWindow.h"
#include "detail/QZSonagrammView.h"
#include "framework/OverviewScrollArea.h"
#include "framework/WindowPlacement.h"
#include "sound/MarkerArchive.h"
#include "sound/MarkerCoding.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The order is part of the contract: reloadTable selects an entry by int(labelAttach), and
// updateAttachment turns the chosen index back into a corner. Translations may change the words
// but not the positions.
QStringList cornerTitles()
{
    return {QObject::tr("Top left"), QObject::tr("Top right"), QObject::tr("Bottom right"),
        QObject::tr("Bottom left")};
}

// A label as the comment sheet and the files leave it: 9 points per character, 18 high.
QRectF labelFrame(const QPointF& origin, const QString& comment)
{
    // A comment of 5 characters gives a frame of 45 by 18. An empty one gives 0 by 18, which
    // QRectF::isNull does not count as null.
    return QRectF(origin, QSizeF(9.0 * markercoding::characterCount(comment), 18));
}
} // namespace

SonagramMarkerList::SonagramMarkerList(QZSonagramWindow* window)
    : QObject(window)
    , m_window(window)
{
    m_menuButton = new QToolButton(window);
    m_menuButton->setText(tr("Marker List"));
    // In this mode a click on the button itself opens the popover, and only the arrow part opens
    // the menu.
    m_menuButton->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(m_menuButton);
    menu->addAction(tr("Save Markers…"), this, &SonagramMarkerList::saveMarkers);
    menu->addAction(tr("Load Markers…"), this, &SonagramMarkerList::loadMarkers);
    m_menuButton->setMenu(menu);
    connect(m_menuButton, &QToolButton::clicked, this, &SonagramMarkerList::showMarkerPopover);

    m_popover = new QWidget(window, Qt::Popup);
    m_table = new QTableWidget(0, 2, m_popover);
    m_table->setHorizontalHeaderLabels({tr("Comment"), tr("Label corner")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_markerField = new QLineEdit(m_popover);
    m_helpField = new QLabel(tr("Edit the comment and press Return."), m_popover);
    m_helpField->setHidden(true);
    auto* remove = new QPushButton(tr("Delete"), m_popover);
    auto* close = new QPushButton(tr("Close"), m_popover);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(remove);
    buttons->addStretch(1);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(m_popover);
    layout->addWidget(m_table, 1);
    layout->addWidget(m_markerField);
    layout->addWidget(m_helpField);
    layout->addLayout(buttons);
    m_popover->resize(320, 240);
    connect(
        m_table, &QTableWidget::itemSelectionChanged, this, &SonagramMarkerList::selectionChanged);
    connect(m_markerField, &QLineEdit::returnPressed, this, &SonagramMarkerList::saveMarkerText);
    connect(remove, &QPushButton::clicked, this, &SonagramMarkerList::deleteSelectedMarker);
    connect(close, &QPushButton::clicked, this, &SonagramMarkerList::closeMarkerPopover);

    m_panel = new QDialog(window);
    m_panel->setWindowModality(Qt::WindowModal);
    m_panel->setWindowTitle(tr("Marker"));
    m_commentField = new QLineEdit(m_panel);
    auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok, m_panel);
    auto* panelLayout = new QVBoxLayout(m_panel);
    panelLayout->addWidget(new QLabel(tr("Comment:"), m_panel));
    panelLayout->addWidget(m_commentField);
    panelLayout->addWidget(ok);
    connect(ok, &QDialogButtonBox::accepted, m_panel, &QDialog::accept);
    // However the sheet ends, its text becomes the comment.
    connect(m_panel, &QDialog::finished, this, [this] { finishComment(m_commentPointer); });
}

SonagramMarkerList::~SonagramMarkerList() = default;

void SonagramMarkerList::showMarkerPopover()
{
    if (!m_window || m_popover->isVisible())
        return;
    reloadTable();
    // Right of the sonagram, flipped or slid where the screen ends.
    windowplacement::showPopover(
        m_popover, m_window->sonaViewCtrl()->scrollArea(), childplacement::PopoverEdge::Right);
}

void SonagramMarkerList::closeMarkerPopover()
{
    m_popover->close();
}

void SonagramMarkerList::reloadTable()
{
    if (!m_window)
        return;
    const auto& markers = m_window->userMarkers();
    const int count = markers ? int(markers->size()) : 0;
    // Holds back the table's signals until the method returns. Otherwise selectionChanged would
    // run against a half-built table; it is called once by hand at the end instead.
    const QSignalBlocker block(m_table);
    const auto rows = m_table->selectionModel()->selectedRows();
    // The selection is remembered by row number, not by marker, and is restored only if that row
    // still exists.
    const int selected = rows.isEmpty() ? -1 : rows.front().row();
    m_table->setRowCount(count);
    for (int row = 0; row < count; ++row) {
        const SonagramMarker& m = (*markers)[size_t(row)];
        m_table->setItem(row, 0, new QTableWidgetItem(m.comment));
        auto* corner = new QComboBox;
        corner->addItems(cornerTitles());
        corner->setCurrentIndex(int(m.labelAttach));
        // Qt emits activated only for a choice by the user, so setting the index above triggers no
        // edit. The lambda keeps the row number of this build of the table.
        connect(corner, &QComboBox::activated, this,
            [this, row](int index) { updateAttachment(row, index); });
        m_table->setCellWidget(row, 1, corner);
    }
    if (selected >= 0 && selected < count)
        m_table->selectRow(selected);
    else
        m_table->clearSelection();
    selectionChanged();
}

void SonagramMarkerList::selectionChanged()
{
    const auto rows = m_table->selectionModel()->selectedRows();
    // The two branches have different types, so the result is a temporary copy of the list, which
    // the reference keeps alive to the end of the method.
    const auto& markers = m_window ? m_window->userMarkers() : std::nullopt;
    // The row can lie past the end when the list has shrunk since the table was built. The comment
    // field then keeps its text and only the hint disappears.
    if (rows.isEmpty() || !markers || rows.front().row() >= int(markers->size())) {
        m_helpField->setHidden(true);
        return;
    }
    m_markerField->setText((*markers)[size_t(rows.front().row())].comment);
    m_helpField->setHidden(false);
}

// A selected row takes precedence over the argument: with row 2 selected, a choice made in row 0
// applies to marker 2. The result can be -1 or too large if the argument is, so callers check the
// range.
int SonagramMarkerList::targetRow(int row) const
{
    const auto rows = m_table->selectionModel()->selectedRows();
    return rows.isEmpty() ? row : rows.front().row();
}

void SonagramMarkerList::saveMarkerText()
{
    const auto rows = m_table->selectionModel()->selectedRows();
    if (!m_window || rows.isEmpty() || !m_window->userMarkers())
        return;
    auto markers = *m_window->userMarkers();
    const int row = rows.front().row();
    if (row < 0 || row >= int(markers.size()))
        return;
    SonagramMarker& m = markers[size_t(row)];
    m.comment = m_markerField->text();
    m.updateLabelLayer();
    m_window->setUserMarkers(std::move(markers));
}

void SonagramMarkerList::deleteSelectedMarker()
{
    const auto rows = m_table->selectionModel()->selectedRows();
    if (!m_window || rows.isEmpty() || !m_window->userMarkers()
        || m_window->userMarkers()->empty()) {
        QApplication::beep();
        return;
    }
    auto markers = *m_window->userMarkers();
    const int row = rows.front().row();
    if (row < 0 || row >= int(markers.size())) {
        QApplication::beep();
        return;
    }
    markers.erase(markers.begin() + row);
    // The row number is already taken, so the selection can go. Were it kept, a rebuilt table
    // would select the same number again, now another marker: after row 1 of 3 is erased, the
    // former row 2 stands there.
    m_table->clearSelection();
    m_window->setUserMarkers(std::move(markers));
}

void SonagramMarkerList::updateAttachment(int row, int index)
{
    if (!m_window || !m_window->userMarkers() || m_window->userMarkers()->empty()) {
        QApplication::beep();
        return;
    }
    const int target = targetRow(row);
    auto markers = *m_window->userMarkers();
    if (target < 0 || target >= int(markers.size())) {
        QApplication::beep();
        return;
    }
    // An index that stands for no corner leaves the markers as they are.
    const auto corner = sonagramMarkerAttachFromRaw(index);
    if (!corner)
        return;
    markers[size_t(target)].labelAttach = *corner;
    m_window->setUserMarkers(std::move(markers));
}

// Unlike updateAttachment, this writes straight into the window's list and does not go through
// setUserMarkers. Index 1 stores true, any other index false.
void SonagramMarkerList::updateOrientation(int row, int index)
{
    if (!m_window || !m_window->userMarkers() || m_window->userMarkers()->empty()) {
        QApplication::beep();
        return;
    }
    const int target = targetRow(row);
    if (target < 0 || target >= int(m_window->userMarkers()->size())) {
        QApplication::beep();
        return;
    }
    // The side is kept for the files; the drawing does not change.
    (*m_window->userMarkers())[size_t(target)].labelOrientationRight = index == 1;
}

// Expects the finished marker to be the last in the list already. The sheet opens without
// blocking, so the position is stored here and used when the sheet ends.
void SonagramMarkerList::beginComment(const QPointF& pointer)
{
    if (!m_window || !m_window->userMarkers() || m_window->userMarkers()->empty())
        return;
    m_commentPointer = pointer;
    m_commentField->setText(m_window->userMarkers()->back().comment);
    m_commentField->selectAll();
    m_panel->open();
}

void SonagramMarkerList::finishComment(const QPointF& pointer)
{
    // Checked again because the list can have changed while the sheet was open.
    if (!m_window || !m_window->userMarkers() || m_window->userMarkers()->empty())
        return;
    auto markers = *m_window->userMarkers();
    SonagramMarker& m = markers.back();
    m.comment = m_commentField->text();
    // Has to come before the frame and the string are set, so that the values below are the ones
    // that remain.
    m.updateLabelLayer();
    m.labelLayer.frame = labelFrame(pointer, m.comment);
    m.labelLayer.string = QStringLiteral(" ") + m.comment + QStringLiteral(" ");
    m_window->sonaViewCtrl()->newMarker.reset();
    m_window->setUserMarkers(std::move(markers));
    showMarkerPopover();
    emit commentEnded();
}

void SonagramMarkerList::updateMarkerPositions(bool force)
{
    if (!m_window)
        return;
    // A time expansion switched since the last look changes the kHz of the points.
    m_window->followSound();
    const auto frame = m_window->sonaViewCtrl()->view()->markerFrame();
    // Without a frame m_placedFrame stays as it was, so a later call still sees the change.
    if (!frame)
        return;
    auto& markers = m_window->userMarkers();
    const QString overlap = m_window->overlapTitle();
    // True before the first placement, for a different frame, or when the markers were placed with
    // another FFT size or overlap.
    const bool changed = !m_placedFrame || !(*m_placedFrame == *frame)
        || (markers && markermath::placedWithOtherSettings(*markers, frame->fftSize, overlap));
    if (!markers || markers->empty() || !(force || changed)) {
        // The frame is recorded even with no markers to place, so the next unforced call compares
        // against this picture.
        m_placedFrame = frame;
        return;
    }
    // A range of N samples or fewer cannot place points: the markers keep theirs.
    if (markermath::reposition(*markers, *frame, overlap))
        m_placedFrame = frame;
    // Only labels without a frame get one here, at their labelPosition; frames already set are
    // left alone. The height of 18 keeps the new frame from being null, even for an empty comment.
    for (SonagramMarker& m : *markers)
        if (m.labelLayer.frame.isNull())
            m.labelLayer = {QStringLiteral(" ") + m.comment + QStringLiteral(" "),
                labelFrame(m.labelPosition, m.comment)};
    m_window->sonaViewCtrl()->redraw();
}

bool SonagramMarkerList::writeMarkers(const QString& path, QString* error) const
{
    if (!m_window || !m_window->userMarkers())
        return false;
    // Brings the kHz values of the points up to date with the sound before they are written.
    m_window->followSound();
    return markerarchive::write(path, *m_window->userMarkers(), error);
}

bool SonagramMarkerList::readMarkers(const QString& path, QString* error)
{
    // The limit is 1,048,576 bytes: a file one byte shorter is read at once. A missing file has
    // size 0 and also takes this way, so its error reaches the caller directly.
    if (QFileInfo(path).size() < backgroundReadMinimumBytes || !m_window) {
        QString reason;
        auto markers = markerarchive::readSonagramMarkers(path, &reason);
        return takeReadMarkers(path, std::move(markers), reason, error);
    }
    markerfilepanels::readInBackground<std::vector<SonagramMarker>>(m_window, m_markersJob, path,
        &markerarchive::readSonagramMarkers,
        [this, path](std::optional<std::vector<SonagramMarker>> markers, const QString& reason) {
            // The job ends after readMarkers has returned, when the caller's error pointer may no
            // longer be valid, so the callback uses a string of its own and shows it.
            QString error;
            if (!takeReadMarkers(path, std::move(markers), reason, &error) && m_window)
                markerfilepanels::showLoadFailure(m_window, error);
        });
    return true;
}

bool SonagramMarkerList::takeReadMarkers(const QString& path,
    std::optional<std::vector<SonagramMarker>> markers, QString reason, QString* error)
{
    // A list that parses but has implausible points is treated like an unreadable file, with the
    // check's reason in the message.
    if (markers)
        if (const auto bad = markermath::implausible(*markers)) {
            reason = *bad;
            markers.reset();
        }
    if (!markers) {
        if (error)
            *error = tr("“%1” is not a marker list. %2").arg(QFileInfo(path).fileName(), reason);
        return false;
    }
    if (!m_window)
        return false;
    // The file's points are taken as measured in the sound as it is now.
    m_window->followSound();
    m_window->setUserMarkers(std::move(*markers));
    // Forced because the frame may equal the last one placed although the markers are new.
    updateMarkerPositions(true);
    reloadTable();
    return true;
}

QString SonagramMarkerList::suggestedPath() const
{
    const QString file
        = m_window && m_window->delegate() ? m_window->delegate()->filePath() : QString();
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    // Only the last suffix is dropped: "/rec/bat.one.wav" gives "/rec/bat.one".
    return info.absoluteDir().filePath(info.completeBaseName());
}

void SonagramMarkerList::saveMarkers()
{
    // A list that exists but is empty still opens the panel.
    if (!m_window || !m_window->userMarkers())
        return;
    markerfilepanels::save(m_window,
        m_window->delegate() ? m_window->delegate()->filePath() : QString(),
        [this](const QString& path, QString* error) { return writeMarkers(path, error); });
}

void SonagramMarkerList::loadMarkers()
{
    if (m_window)
        markerfilepanels::load(m_window,
            [this](const QString& path, QString* error) { return readMarkers(path, error); });
}
