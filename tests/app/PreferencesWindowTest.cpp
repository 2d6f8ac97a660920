// The preferences controls that are driven by code.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/PreferencesWindow.h"
#include "sound/ColorArchive.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUrl>
#include <QColorDialog>
#include <QTimer>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTabWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Member order matters here: the store's path comes from dir and the window is built on the store.
// Destruction runs in reverse, so the window goes before the store it uses and the temporary
// folder goes last. A test that makes its own Prefs starts from a settings file in a new, empty
// folder.
struct Prefs {
    QTemporaryDir dir;
    SettingsStore store {dir.path() + QStringLiteral("/p.plist")};
    PreferencesWindow window {store};
};
} // namespace

TEST(PreferencesWindow, OpensOnTheGeneralPane)
{
    Prefs p;
    EXPECT_EQ(p.window.prefsTabView()->tabText(p.window.prefsTabView()->currentIndex()),
        QStringLiteral("General"));
    p.window.switchPrefs(2);
    EXPECT_EQ(p.window.prefsTabView()->currentIndex(), 2);
    // An index past the last tab is ignored rather than clamped, so the pane chosen before, 2,
    // stays current.
    p.window.switchPrefs(99);
    EXPECT_EQ(p.window.prefsTabView()->currentIndex(), 2);
}

TEST(PreferencesWindow, ColourBoxesFollowTheColourMode)
{
    Prefs p;
    // The colour mode is stored before showPrefs, which brings the controls into line with the
    // store. Mode 0 leaves the channel boxes disabled and mode 1 enables them.
    p.store.setValue(QStringLiteral("MainSonaColorSpace"), qlonglong(0));
    p.window.showPrefs();
    EXPECT_FALSE(p.window.colorControls()->redCheckbox()->isEnabled());
    p.window.colorControls()->colorPopup()->setCurrentIndex(1);
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the test
    // calls the update step itself after moving the pop-up.
    p.window.updateSonaColors();
    EXPECT_TRUE(p.window.colorControls()->redCheckbox()->isEnabled());
    EXPECT_TRUE(p.window.colorControls()->blueCheckbox()->isEnabled());
}

TEST(PreferencesWindow, AtMostOneColourChannelStaysOn)
{
    Prefs p;
    p.store.setValue(QStringLiteral("MainSonaColorSpace"), qlonglong(1));
    p.store.setValue(QStringLiteral("MainSonaRedBool"), true);
    p.store.setValue(QStringLiteral("MainSonaGreenBool"), true);
    p.store.setValue(QStringLiteral("MainSonaBlueBool"), false);
    p.window.showPrefs();
    // The clicks below toggle the box, so their results mean something only if green starts
    // checked; otherwise the test stops here.
    ASSERT_TRUE(p.window.colorControls()->greenCheckbox()->isChecked());
    // Clicking green (on) turns it off through its binding, and the action turns red and blue off.
    p.window.colorControls()->greenCheckbox()->click();
    EXPECT_EQ(p.store.boolValue(QStringLiteral("MainSonaRedBool")), false);
    EXPECT_EQ(p.store.boolValue(QStringLiteral("MainSonaBlueBool")), false);
    EXPECT_FALSE(p.window.colorControls()->redCheckbox()->isChecked()); // the box follows the store
    // Clicking it again turns green on alone.
    p.window.colorControls()->greenCheckbox()->click();
    EXPECT_EQ(p.store.boolValue(QStringLiteral("MainSonaGreenBool")), true);
    EXPECT_EQ(p.store.boolValue(QStringLiteral("MainSonaRedBool")), false);
}

TEST(PreferencesWindow, GainAndSpreadReadouts)
{
    Prefs p;
    // The gain readout drops the fraction toward zero: -12.7 shows as -12, where rounding or
    // flooring would give -13. The spread always keeps two decimals, so 1.5 shows as 1.50.
    p.store.setValue(QStringLiteral("MainSonadBGain"), -12.7);
    p.store.setValue(QStringLiteral("MainSonaSpread"), 1.5);
    p.window.showPrefs();
    EXPECT_EQ(p.window.colorControls()->dBGainTextField()->text(), QStringLiteral("-12"));
    EXPECT_EQ(p.window.colorControls()->spreadTextField()->text(), QStringLiteral("1.50"));
    // The slider holds whole numbers in hundredths of the spread: 120 becomes 1.20 in the readout
    // and 1.2 in the store. Setting it from code is enough to write the key, with no separate
    // update call.
    p.window.colorControls()->spreadSlider()->setValue(120);
    EXPECT_EQ(p.window.colorControls()->spreadTextField()->text(), QStringLiteral("1.20"));
    EXPECT_DOUBLE_EQ(*p.store.doubleValue(QStringLiteral("MainSonaSpread")), 1.2);
}

TEST(PreferencesWindow, AdaptiveMSEOnlyForTheSecondAlgorithm)
{
    Prefs p;
    // Nothing is stored for the algorithm yet, and a missing key must act like the first choice,
    // with the box disabled. The stored number counts from zero, so 1 below means the second
    // algorithm.
    p.window.selectCallFinderAlgo();
    EXPECT_FALSE(p.window.adaptiveMSECheckbox()->isEnabled());
    p.store.setValue(QStringLiteral("CallFinderMeasurementAlgorithm"), qlonglong(1));
    p.window.selectCallFinderAlgo();
    EXPECT_TRUE(p.window.adaptiveMSECheckbox()->isEnabled());
}

TEST(PreferencesWindow, ThresholdPopupWritesTheLinearThreshold)
{
    Prefs p;
    QComboBox* popup = p.window.thresholdPopup();
    // findText returns -1 for an unknown title, which would clear the selection, so the title here
    // must match the pop-up's entry exactly.
    popup->setCurrentIndex(popup->findText(QStringLiteral("-34 dB (BMU)")));
    p.window.updateThreshold();
    // 20 * log10(0.02) is about -33.98, which the title gives as -34 dB. The same linear number
    // goes to both keys and to the text field.
    EXPECT_EQ(p.store.doubleValue(QStringLiteral("zfthreshold")), 0.02);
    EXPECT_EQ(p.store.doubleValue(QStringLiteral("CallFinderGeneralThreshold")), 0.02);
    EXPECT_EQ(p.window.thresholdText()->text(), QStringLiteral("0.02"));

    // showPrefs applies the stored title again.
    p.store.setValue(QStringLiteral("CallFinderGeneralThresholdUI"), QStringLiteral("-60 dB"));
    // The pop-up follows its stored title at once; the linear threshold is checked only after
    // showPrefs has run.
    EXPECT_EQ(popup->currentText(), QStringLiteral("-60 dB"));
    p.window.showPrefs();
    // The plain formula would give 0.001 for -60 dB, and this exact comparison would reject it.
    // The expected 0.0009765 is about -60.2 dB, so changing how titles map to numbers can break
    // this check.
    EXPECT_EQ(p.store.doubleValue(QStringLiteral("zfthreshold")), 0.0009765);
}

TEST(PreferencesWindow, ForcedBandUpdateLeavesTheValueAndNotifiesTwice)
{
    Prefs p;
    p.store.setValue(QStringLiteral("FrequencyBand1Visible"), true);
    // The spy is created after the first write, so its count covers only what the button causes.
    QSignalSpy spy(&p.store, &SettingsStore::valueChanged);
    p.window.forceBandButton()->click();
    EXPECT_EQ(p.store.boolValue(QStringLiteral("FrequencyBand1Visible")), true);
    // Two notices with the value still true at the end: listeners are told of a change although
    // the setting is the same afterwards.
    EXPECT_EQ(spy.count(), 2);
}

TEST(PreferencesWindow, PresetButtons)
{
    Prefs p;
    p.store.setValue(QStringLiteral("mincalldist"), qlonglong(80));
    // Starting at 5.0, away from the expected 2.0, proves that the button really wrote this key.
    p.store.setValue(QStringLiteral("zcmse"), 5.0);
    p.window.callfinderDefaultsButton()->click();
    EXPECT_EQ(p.store.intValue(QStringLiteral("mincalldist")), 80);
    EXPECT_EQ(p.store.doubleValue(QStringLiteral("zcmse")), 2.0);
    p.window.defaults20Button()->click();
    // The stored type is checked apart from the number, because a numeric read alone would not
    // show whether the preset wrote a qlonglong.
    EXPECT_EQ(p.store.object(QStringLiteral("hystThres"))->typeId(), QMetaType::LongLong);
    EXPECT_EQ(p.store.intValue(QStringLiteral("hystThres")), 25);
    EXPECT_EQ(p.store.doubleValue(QStringLiteral("formse")), 0.1);
}

TEST(PreferencesWindow, EveryKeyTheWindowsReadHasAControl)
{
    Prefs p;
    // Check boxes and pop-ups write their keys and follow the store.
    struct Bound {
        const char* key;
        // Applied only in the pop-up branch, where it must differ from the index 2 chosen first so
        // that the move to 1 can be seen.
        QVariant set;
    };
    const Bound bound[] = {{"MainWaveThreshold", true}, {"ImproveMainSona", true},
        {"Saveardilon2Measurements", true}, {"DecimalSeparatorForExport", qlonglong(1)}};
    for (const Bound& b : bound) {
        SCOPED_TRACE(b.key);
        const QString k = QString::fromLatin1(b.key);
        // Each control's object name is its settings key, so renaming either one alone makes this
        // lookup return null.
        auto* control = p.window.findChild<QWidget*>(k);
        ASSERT_NE(control, nullptr);
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->click();
            EXPECT_EQ(p.store.boolValue(k), true);
            // The click tested control to store; this write tests the other direction.
            p.store.setValue(k, false);
            EXPECT_FALSE(box->isChecked());
        } else {
            auto* popup = qobject_cast<QComboBox*>(control);
            ASSERT_NE(popup, nullptr);
            EXPECT_EQ(popup->count(), 3); // the system's, a comma, a point
            popup->setCurrentIndex(2);
            // setCurrentIndex does not emit activated, so the signal is sent by hand to stand for
            // a user's choice.
            emit popup->activated(2);
            EXPECT_EQ(p.store.intValue(k), 2);
            p.store.setValue(k, b.set);
            EXPECT_EQ(popup->currentIndex(), 1);
        }
    }

    // The band colours: a well shows the stored colour, and the colour chosen in the dialog is
    // stored as a colour archive.
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        const QString k = QStringLiteral("FrequencyBand%1Color").arg(n);
        auto* well = p.window.findChild<QPushButton*>(k);
        ASSERT_NE(well, nullptr);
        // The starting colour differs from the dialog's in red, blue and alpha (128 against 200),
        // so a value left over from this write cannot pass the later checks.
        p.store.setValue(k, colorarchive::archive(QColor(255, 0, 0, 128)));
        EXPECT_EQ(well->property("color").value<QColor>().red(), 255);
        testsupport::actOnWindowDuring<QColorDialog>(QStringLiteral("The colour dialog"),
            [well] { well->click(); },
            [](QColorDialog& dialog) {
                dialog.setCurrentColor(QColor(0, 0, 255, 200));
                dialog.accept();
            });
        // A missing key is read as an empty array, and the assertion below ends the test before an
        // empty result could be dereferenced.
        const auto stored = colorarchive::unarchive(p.store.dataValue(k).value_or(QByteArray()));
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->blue(), 255);
        EXPECT_EQ(stored->alpha(), 200);
        EXPECT_EQ(well->property("color").value<QColor>().blue(), 255);
    }
}

namespace {
// Catches what the program hands to the desktop's browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls its handler by name through the meta-object system, so this must stay
    // a slot with the name given to setUrlHandler. Appending keeps the order and number of the
    // calls.
    void open(const QUrl& url) { opened << url; }
};
} // namespace

TEST(PreferencesWindow, WebAddressesAreTypedInTheWebPaneAndHelpOpensTheManual)
{
    Prefs p;
    // isVisible is true only when the window is shown and the field's tab is current, so both
    // steps come before the field checks.
    p.window.show();
    QTabWidget* tabs = p.window.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    tabs->setCurrentIndex(tabs->count() - 1);
    ASSERT_EQ(tabs->tabText(tabs->currentIndex()), "Web");
    struct Case {
        const char* key;
        const char* typed;
        // Refused means only that the marker label appears beside the field; the typed text is
        // stored either way, as the http case shows.
        bool refused;
    };
    const Case cases[] = {
        {"ManualAddress", "https://example.org/handbook/", false},
        {"TutorialServerAddress", "http://example.org/videos", true},
        {"ReferenceLibraryDownloadAddress", "https://example.org/ref.zip", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        auto* field = p.window.findChild<QLineEdit*>(QString::fromLatin1(c.key));
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->isVisible());
        EXPECT_FALSE(field->placeholderText().isEmpty()) << "the program's own address as the hint";
        apptest::keyboardFocus(p.window);
        field->setFocus(Qt::MouseFocusReason); // as a click into the field gives it
        QWidget* focus = QApplication::focusWidget();
        ASSERT_EQ(focus, field);
        QTest::keyClicks(focus, QString::fromLatin1(c.typed));
        // Return finishes the edit, and the store is read right after it.
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_EQ(p.store.stringValue(QString::fromLatin1(c.key)), QString::fromLatin1(c.typed));
        auto* marker = field->parentWidget()->findChild<QLabel*>();
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->isVisible(), c.refused);
    }

    // Help ▸ Sonvexa Help opens the stored manual address, and a message instead when it is not
    // secure.
    UrlCatcher catcher;
    // From here https addresses go to the catcher instead of a real browser.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    // The delegate shares the window's store, so the manual address typed in the loop above is the
    // one it opens.
    AppDelegate delegate(p.store);
    delegate.showMyHelp();
    EXPECT_EQ(catcher.opened, QList<QUrl>({QUrl(QStringLiteral("https://example.org/handbook/"))}));
    p.store.setValue(QStringLiteral("ManualAddress"), QStringLiteral("ftp://example.org/handbook"));
    delegate.showMyHelp();
    // showMyHelp has already returned, so the message is waited for with events running, for up to
    // ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([] { return !testsupport::shownWindows<QMessageBox>().isEmpty(); }, 10000))
        << "no message about the insecure address";
    QMessageBox* box = testsupport::shownWindows<QMessageBox>().first();
    EXPECT_TRUE(box->informativeText().contains(QStringLiteral("ftp://example.org/handbook"))) << box->informativeText().toStdString();
    box->close();
    // Still one entry, from the first call: the ftp address produced the message and no further
    // https opening.
    EXPECT_EQ(catcher.opened.size(), 1);
    // The handler is registered for the whole process, so it is removed to keep it from catching
    // https addresses in later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

#include "PreferencesWindowTest.moc"
