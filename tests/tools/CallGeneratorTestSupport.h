#pragma once
// Helpers of the call generator's tests: a shown sheet without a document, clicks and drags at
// view points (origin bottom left, y up), and the tracing template's store.

#include "tools/QZCallGenerator.h"
#include "tools/QZCallGeneratorView.h"
#include "sound/NamedPasteboard.h"
#include "tools/core/QZCallGeneratorModel.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace callgentest {

inline NamedPasteboard& overlayStore()
{
    return NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName));
}

inline QByteArray tiffBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    writer.write(image);
    return bytes;
}

// A shown sheet on its own parent window; the tracing template's store is emptied first unless
// the test filled it.
struct OpenGenerator {
    QWidget window;
    std::unique_ptr<QZCallGenerator> sheet;
    std::unique_ptr<QSignalSpy> beeps;

    explicit OpenGenerator(bool keepTemplate = false)
    {
        if (!keepTemplate)
            overlayStore().clearContents();
        window.resize(400, 300);
        window.show();
        sheet = std::make_unique<QZCallGenerator>(nullptr, &window);
        beeps = std::make_unique<QSignalSpy>(sheet.get(), &QZCallGenerator::beeped);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    }
    QZCallGeneratorView& view() { return *sheet->callView(); }
    QZCallGeneratorModel& model() { return sheet->model(); }
    QPoint widgetPoint(QPointF p) { return QPoint(qRound(p.x()), view().height() - qRound(p.y())); }

    void click(Qt::MouseButton button, QPointF p, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        move(p);
        QTest::mouseClick(&view(), button, mods, widgetPoint(p));
    }
    void move(QPointF p, Qt::MouseButtons buttons = Qt::NoButton)
    {
        const QPointF w = widgetPoint(p);
        QMouseEvent e(
            QEvent::MouseMove, w, view().mapToGlobal(w), Qt::NoButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view(), &e);
    }
    // Hover over `from`, press, drag through `path`, release at the last point.
    void drag(QPointF from, std::initializer_list<QPointF> path)
    {
        move(from);
        QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, widgetPoint(from));
        QPointF last = from;
        for (const QPointF& p : path) {
            move(p, Qt::LeftButton);
            last = p;
        }
        QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, widgetPoint(last));
    }
    // Start by a left click, end by a right click.
    void place(QPointF start, QPointF end)
    {
        click(Qt::RightButton, end);
        click(Qt::LeftButton, start);
    }
    int beepCount() const { return int(beeps->count()); }
    static QPointF centre(const QZCallGeneratorView::LayerPtr& layer)
    {
        return QZCallGeneratorView::centre(*layer);
    }
};

} // namespace callgentest
