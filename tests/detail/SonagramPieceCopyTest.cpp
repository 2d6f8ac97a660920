// Copy and paste of a detail sonagram piece: the named pasteboard's three items with the exact
// resolution text, the bitmap's size, the overlay's place by the mouse and the origin item, and
// what is left alone when nothing can be copied or pasted.

#include "SonagramViewFixture.h"
#include "detail/core/SonagramPiece.h"
#include "sound/NamedPasteboard.h"
#include "support/WindowWaits.h"

#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMessageBox>
#include <QMimeData>
#include <QTimer>

#include <gtest/gtest.h>

using namespace detailtest;

namespace {
// The tests look the board up by the same constant each time, so what one writes is what the
// window and later lookups see. Its contents are not tied to a fixture, which is why tests that
// depend on them clear it first.
NamedPasteboard& board()
{
    return NamedPasteboard::withName(QString::fromLatin1(NamedPasteboard::callOverlayName));
}

// Encodes in memory through Qt's TIFF image plugin; where that is not available the result is an
// empty array.
QByteArray tiffOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "tiff").write(image);
    return bytes;
}

// The alert of a copy without selection, answered when it shows.
std::shared_ptr<QString> answerAlert()
{
    // Shared, because the callback fills it in after this function has returned. Until a box has
    // shown, the text stays empty.
    auto text = std::make_shared<QString>();
    // Has to be set up before the copy, which shows its alert and must find it answered in order
    // to return.
    testsupport::onNextMessageBox([text](QMessageBox& box) {
        *text = box.text();
        box.accept();
    });
    return text;
}
} // namespace

// The texts have the fewest digits that read back as the same double, and whole numbers keep a
// ".0". Reading an origin accepts a colon or plain spaces before the number, and gives nothing
// when the number is missing or the line starts with another word.
TEST(SonagramPieceCopyTest, ShortestRoundTripTexts)
{
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[]
        = {{0.9765625, "0.9765625"}, {2.0, "2.0"}, {1e-05, "1e-05"}, {0.1, "0.1"}, {0, "0.0"}};
    for (const Case& c : cases)
        EXPECT_EQ(sonagrampiece::shortestText(c.value), QString::fromLatin1(c.text)) << c.text;
    EXPECT_EQ(sonagrampiece::originOf(QStringLiteral("origin: 0")), 0.0f);
    EXPECT_EQ(sonagrampiece::originOf(QStringLiteral("origin   12.5")), 12.5f);
    EXPECT_FALSE(sonagrampiece::originOf(QStringLiteral("origin")));
    EXPECT_FALSE(sonagrampiece::originOf(QStringLiteral("res: 0.1 0.2")));
}

// Drags a selection of fractional width and then reads the three items in their fixed order:
// origin, resolution, bitmap.
TEST(SonagramPieceCopyTest, CopyWritesOriginResolutionAndBitmap)
{
    SonagramFixture f;
    f.render(0, 100000);
    const double W = f.window->origImage().width();
    const double H = f.window->origImage().height();
    ASSERT_EQ(H, 256); // FFT 512
    // 220.9 - 100.2 is 120.7 points wide, yet the bitmap below has 120 whole columns. Its height
    // is the full 256 rows although the drag covers only 20 to 80: the piece is cut in time, not
    // in frequency.
    f.drag(QPointF(100.2, 20), QPointF(220.9, 80));
    ASSERT_NEAR(f.view()->selectionRect()->width(), 120.7, 1e-9);
    f.window->copy();

    const auto items = board().items();
    ASSERT_EQ(items.size(), 3u);
    const QString text = QString::fromLatin1(NamedPasteboard::textType);
    EXPECT_EQ(items[0].data.value(text), QByteArray("origin: 0"));
    const QString res = QString::fromUtf8(items[1].data.value(text));
    // The first number is milliseconds per picture column, the second kHz per row: 0.9765625 × 256
    // rows = 250 kHz.
    EXPECT_EQ(res,
        QStringLiteral("res: ")
            + sonagrampiece::shortestText(double(*f.window->displaySizeMs()) / W)
            + QStringLiteral(" 0.9765625"));
    ASSERT_TRUE(items[2].offers(QString::fromLatin1(NamedPasteboard::tiffType)));
    const QImage piece = QImage::fromData(
        items[2].data.value(QString::fromLatin1(NamedPasteboard::tiffType)), "TIFF");
    EXPECT_EQ(piece.size(), QSize(120, 256));

    // The general clipboard: an image, no text.
    const QMimeData* data = QApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasText());
}

// Puts a known item on the board first, so that a copy that clears before it knows it has a piece
// would be noticed.
TEST(SonagramPieceCopyTest, NoSelectionAlertsAndLeavesThePasteboard)
{
    SonagramFixture f;
    f.render(0, 100000);
    board().clearContents();
    board().writeItems({NamedPasteboard::Item::text(QStringLiteral("kept"))});
    // Comes before copy(), and the text can be read right after it, since the alert is answered
    // within the call.
    const auto alert = answerAlert();
    f.window->copy();
    EXPECT_EQ(*alert, QStringLiteral("No selection"));
    ASSERT_EQ(board().items().size(), 1u);
    EXPECT_EQ(board().items()[0].data.value(QString::fromLatin1(NamedPasteboard::textType)),
        QByteArray("kept"));

    // A selection that gives no bitmap (narrower than a pixel, or beyond the picture) leaves the
    // previous piece.
    for (const QRectF& rect : {QRectF(10, 10, 0.5, 20), QRectF(1.0e6, 10, 40, 20)}) {
        // Sets the rectangle directly, as a mouse drag could not reach a place a million points to
        // the right.
        f.view()->setSelectionRect(rect);
        f.window->copy();
        ASSERT_EQ(board().items().size(), 1u);
    }
}

// Both fillers give the same image; only the origin text differs, and it decides the height. With
// an origin the overlay stands at y 0 and takes only x from the mouse. Without one its top left
// corner is at the mouse: y upwards, 100 - 40 = 60.
TEST(SonagramPieceCopyTest, PastePlacesTheOverlay)
{
    SonagramFixture f;
    f.render(0, 100000);
    QImage image(30, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::green);
    // Captures the image by reference, so after the variable is replaced further down the same
    // call puts the new image on the board.
    const auto withOrigin = [&] {
        board().clearContents();
        board().writeItems({NamedPasteboard::Item::text(QStringLiteral("origin: 0")),
            NamedPasteboard::Item::text(QStringLiteral("res: 0.1 0.9765625")),
            NamedPasteboard::Item::tiff(tiffOf(image))});
    };
    const auto imageOnly = [&] {
        board().clearContents();
        board().writeItems({NamedPasteboard::Item::tiff(tiffOf(image))});
    };
    struct Case {
        const char* what;
        std::function<void()> fill;
        // No value stands for a mouse outside the view.
        std::optional<QPointF> mouse;
        QRectF frame;
    };
    const Case cases[] = {
        {"origin, mouse outside: bottom edge at x 0", withOrigin, std::nullopt, {0, 0, 30, 40}},
        {"origin, mouse inside: bottom edge at the mouse", withOrigin, QPointF(200, 100),
            {200, 0, 30, 40}},
        {"image only, mouse inside", imageOnly, QPointF(200, 100), {200, 60, 30, 40}},
        {"image only, mouse outside", imageOnly, std::nullopt, {0, 0, 30, 40}},
    };
    for (const Case& c : cases) {
        // An overlay that is still there would keep its place, and every case after the first
        // would show the old position.
        f.window->removeOverlay();
        c.fill();
        f.window->pasteAt(c.mouse);
        ASSERT_NE(f.ctrl()->sonaOverlay(), nullptr) << c.what;
        EXPECT_EQ(f.ctrl()->sonaOverlay()->frame(), c.frame) << c.what;
    }
    // A second paste keeps the place and takes the new image and size.
    image = QImage(50, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    withOrigin();
    // The mouse at 500 is ignored: the overlay stays at 0, 0, where the last case put it, and only
    // its size and picture change.
    f.window->pasteAt(QPointF(500, 100));
    EXPECT_EQ(f.ctrl()->sonaOverlay()->frame(), QRectF(0, 0, 50, 20));
    EXPECT_EQ(f.ctrl()->sonaOverlay()->contents().pixelColor(0, 0), QColor(Qt::red));

    // An image that does not decode: nothing changes.
    board().clearContents();
    // Offered under the TIFF type, so the paste gets as far as decoding and fails there; the red
    // overlay must survive that.
    board().writeItems({NamedPasteboard::Item::tiff("not an image")});
    f.window->pasteAt(QPointF(10, 10));
    EXPECT_EQ(f.ctrl()->sonaOverlay()->frame(), QRectF(0, 0, 50, 20));
    f.window->removeOverlay();
    EXPECT_EQ(f.ctrl()->sonaOverlay(), nullptr);
}
