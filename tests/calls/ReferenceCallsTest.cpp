// Reference calls in the calls document: loading from the library into the shown display, the
// display switch carrying the reference along, and the item for no reference.

#include "calls/CallDensityGrid.h"
#include "calls/ui/CallsOverlayDisplay.h"
#include "calls/ui/QZCallsCallViewController.h"
#include "calls/ui/ReferenceMenuButton.h"

#include "CallsDocumentTestSupport.h"
#include "ReferenceTestSupport.h"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

using callsdoctest::makeCalls;
using callsdoctest::OpenDocument;

namespace {

struct LibraryDocument : OpenDocument {
    QTemporaryDir product;
    ReferenceLibrary library{product.path()};

    LibraryDocument() : OpenDocument(makeCalls({{0, 5, 80, 40}, {10, 8, 70, 35}}))
    {
        reftest::put(library.libraryFolder() + "/Myotis/X.qzCalls", reftest::referenceCalls(2));
        reftest::put(library.libraryFolder() + "/Myotis/Four.qzCalls", reftest::referenceCalls(4));
        reftest::put(product.filePath("Outside.qzCalls"), reftest::referenceCalls(3));
        doc->setReferenceLibrary(library);
    }
    CallsOverlayDisplay* overlay() const { return window()->overlayView(); }
    QZCallsCallViewController* callView() const { return window()->callView(); }
    QAction* item(const QString& folder, const QString& title) const
    {
        for (QAction* a : window()->referencePopup()->referenceMenu()->actions())
            if (a->text() == folder && a->menu())
                for (QAction* f : a->menu()->actions())
                    if (f->text() == title)
                        return f;
        return nullptr;
    }
};

} // namespace

TEST(ReferenceLibrary, ChoosingAReferenceInTheCallViewGivesNamedLayers)
{
    LibraryDocument d;
    d.doc->switchCallDisplay(1);
    QAction* x = d.item("Myotis", "X");
    ASSERT_NE(x, nullptr);
    x->trigger();
    EXPECT_EQ(d.doc->referenceTitle(), "Myotis/X");
    EXPECT_EQ(d.doc->referenceOverlayTitle(), "");
    EXPECT_EQ(d.callView()->referenceLayers(), (QStringList{"REF1", "REF2"}));
    const QSizeF size(QZCallsCallViewController::kWidth, QZCallsCallViewController::kHeight);
    EXPECT_FALSE(d.callView()->drawCallLayer("REF1", size).squares.empty());
    EXPECT_FALSE(d.callView()->drawCallLayer("REF2", size).squares.empty());
    EXPECT_TRUE(d.overlay()->referenceLayers().empty());

    d.item("Myotis", "Four")->trigger();
    EXPECT_EQ(d.callView()->referenceLayers().size(), 4);
    EXPECT_TRUE(d.callView()->drawCallLayer("REF5", size).squares.empty());

    // Back to the overlay display: the title moves and the reference is drawn there as grids.
    d.doc->switchCallDisplay(0);
    EXPECT_EQ(d.doc->referenceOverlayTitle(), "Myotis/Four");
    EXPECT_EQ(d.doc->referenceTitle(), "");
    EXPECT_TRUE(d.callView()->referenceLayers().isEmpty());
    EXPECT_EQ(d.overlay()->referenceLayers().size(), 4u);

    // The item for no reference removes every reference layer and empties both titles.
    QAction* none = nullptr;
    for (QAction* a : d.window()->referencePopup()->referenceMenu()->actions())
        if (ReferenceMenuButton::tag(a) == ReferenceMenuButton::kNoReferenceTag)
            none = a;
    ASSERT_NE(none, nullptr);
    none->trigger();
    EXPECT_TRUE(d.overlay()->referenceLayers().empty());
    EXPECT_TRUE(d.callView()->referenceLayers().isEmpty());
    EXPECT_EQ(d.doc->referenceTitle(), "");
    EXPECT_EQ(d.doc->referenceOverlayTitle(), "");
}

TEST(ReferenceLibrary, ReferenceGridUsesTheDocumentsScale)
{
    LibraryDocument d;
    ASSERT_EQ(d.overlay()->magnify(), 2.0);
    d.doc->loadReferenceFile(d.library.libraryFolder() + "/Myotis/X.qzCalls");
    ASSERT_EQ(d.overlay()->referenceLayers().size(), 2u);
    const auto& first = d.overlay()->referenceLayers()[0];
    EXPECT_EQ(first.name, "REF1");
    std::set<std::pair<int, int>> cells;
    for (const auto& c : first.cells)
        cells.insert({c.row, c.column});
    // "Size" 5, "EFreq" 40, "SFreq" 80 at magnify 2 in a 50 × 60 grid.
    EXPECT_EQ(cells, (std::set<std::pair<int, int>>{{8, 28}, {16, 18}}));
    EXPECT_EQ(calldensity::columnCount(d.overlay()->magnify()), 60);
}

TEST(ReferenceLibrary, TitlesThatLeadOutOfTheLibraryLoadNothing)
{
    LibraryDocument d;
    d.doc->loadInternalReference("../Outside.qzCalls");
    EXPECT_TRUE(d.overlay()->referenceLayers().empty());
    d.doc->loadInternalReference("Myotis/X.qzCalls");
    EXPECT_EQ(d.overlay()->referenceLayers().size(), 2u);

    // A title planted in the other display's title layer is resolved inside the library only.
    d.doc->clearReference();
    d.overlay()->setReferenceTitle("../Outside");
    d.doc->switchCallDisplay(1);
    EXPECT_EQ(d.doc->referenceTitle(), "../Outside");
    EXPECT_TRUE(d.callView()->referenceLayers().isEmpty());

    // Unreadable reference files load nothing and end nothing.
    reftest::put(d.library.libraryFolder() + "/Myotis/Broken.qzCalls", "garbage");
    d.doc->loadInternalReference("Myotis/Broken.qzCalls");
    EXPECT_TRUE(d.callView()->referenceLayers().isEmpty());

    // Switching to the call view while it is shown adds nothing and reloads no reference.
    d.doc->switchCallDisplay(1);
    EXPECT_TRUE(d.callView()->referenceLayers().isEmpty());
    EXPECT_TRUE(d.window()->isCallViewShown());
}
