// Settings that had no control in the preferences: each one is reached as a user reaches it,
// written by the control, and shown again from the store.
#include "AppTestSupport.h"

#include "app/AppDelegate.h"
#include "app/PreferencesWindow.h"
#include "app/StartWindow.h"
#include "sound/DefaultsKey.h"
#include "sound/SettingsStore.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSlider>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <variant>

namespace {

// How the user changes a control.
struct Click { }; // a check box
struct Type { // a number field: select all, type, Return
    const char* text;
};
struct Choose { // a popup: open it, move to the item with the arrow keys, Return
    const char* item;
};
struct EndKey { }; // a slider: click it, then the End key
using Gesture = std::variant<Click, Type, Choose, EndKey>;

// A click at the middle of `w`, delivered to the widget under it as the window system delivers it.
void clickMiddle(QWidget* w)
{
    const QPoint middle = w->rect().center();
    QWidget* target = w->childAt(middle);
    if (!target)
        target = w;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(w, middle));
}

QWidget* focus()
{
    return QApplication::focusWidget();
}

// The application launched with its own settings store and the preferences opened from the start
// window with their shortcut.
struct LaunchedApp {
    QTemporaryDir dir;
    SettingsStore store {dir.filePath(QStringLiteral("settings.plist"))};
    AppDelegate delegate {store};

    PreferencesWindow* openPreferences()
    {
        delegate.applicationDidFinishLaunching({});
        StartWindow* start = delegate.startWindow();
        if (!start || !start->isVisible())
            return nullptr;
        QWidget* keys = apptest::keyboardFocus(*start);
        if (!keys)
            return nullptr;
        QTest::keyClick(keys, Qt::Key_Comma, Qt::ControlModifier);
        PreferencesWindow* prefs = delegate.prefsWindow();
        if (!QTest::qWaitFor([prefs] { return prefs->isVisible(); }, 10000))
            return nullptr;
        QApplication::setActiveWindow(prefs);
        (void)QTest::qWaitForWindowActive(prefs, 10000);
        return prefs;
    }
};

// Clicks the pane's tab.
bool showPane(PreferencesWindow* prefs, const QString& title)
{
    auto* bar = prefs->prefsTabView()->findChild<QTabBar*>();
    for (int i = 0; bar && i < bar->count(); ++i)
        if (bar->tabText(i) == title) {
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
            return prefs->prefsTabView()->currentIndex() == i;
        }
    return false;
}

void perform(QWidget* control, const Gesture& gesture)
{
    if (std::holds_alternative<Click>(gesture)) {
        // On the box itself: a check box in a form is wider than its box and text.
        const int side = control->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, control);
        QTest::mouseClick(
            control, Qt::LeftButton, Qt::NoModifier, QPoint(side / 2 + 1, control->height() / 2));
    } else if (const auto* type = std::get_if<Type>(&gesture)) {
        clickMiddle(control);
        ASSERT_TRUE(focus() == control || control->isAncestorOf(focus()));
        QTest::keyClick(focus(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focus(), QString::fromUtf8(type->text));
        QTest::keyClick(focus(), Qt::Key_Return);
    } else if (const auto* choose = std::get_if<Choose>(&gesture)) {
        auto* popup = qobject_cast<QComboBox*>(control);
        const int from = popup->currentIndex();
        const int to = popup->findText(QString::fromUtf8(choose->item));
        clickMiddle(control);
        EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000))
            << "the popup did not open";
        for (int i = from; i < to; ++i)
            QTest::keyClick(focus(), Qt::Key_Down);
        for (int i = from; i > to; --i)
            QTest::keyClick(focus(), Qt::Key_Up);
        QTest::keyClick(focus(), Qt::Key_Return);
    } else {
        clickMiddle(control);
        ASSERT_EQ(focus(), control);
        QTest::keyClick(focus(), Qt::Key_End);
    }
}

// What a control shows, as a value comparable with a stored one.
QVariant shown(QWidget* control)
{
    if (auto* box = qobject_cast<QCheckBox*>(control))
        return box->isChecked();
    if (auto* field = qobject_cast<QDoubleSpinBox*>(control))
        return field->value();
    if (auto* slider = qobject_cast<QSlider*>(control))
        return slider->value();
    if (auto* popup = qobject_cast<QComboBox*>(control))
        return popup->currentText();
    return {};
}

} // namespace

TEST(SettingsControls, EachControlWritesItsKeyWhenTheUserChangesIt)
{
    const struct {
        const char* pane;
        QString key;
        Gesture gesture;
        QVariant stored; // the value and its type as the readers take them
    } cases[] = {
        {"General", keyString(DefaultsKey::OSZI_STYLE), Choose {"Filled"}, qlonglong(1)},
        {"Call Finder", keyString(DefaultsKey::CallFinderUseAdaptiveHysterese), Click {}, true},
        {"Call Finder", keyString(DefaultsKey::CallFinderAdaptiveHystereseFactor), Type {"12.5"},
            12.5},
        {"Filters", QString::fromLatin1(SettingsKey::FilterLowpassType),
            Choose {"Butterworth (12th order)"}, qlonglong(1)},
        {"Filters", QString::fromLatin1(SettingsKey::FilterLowpassQ), Type {"0.71"}, 0.71},
        {"Filters", QString::fromLatin1(SettingsKey::FilterHipassQ), Type {"2.5"}, 2.5},
        {"Classification", keyString(DefaultsKey::CoreMLSonaSpread), Type {"1.2"}, 1.2},
        {"Classification", keyString(DefaultsKey::CoreMLSonaSpreadAutoCorrect), Click {}, true},
        {"Classification", keyString(DefaultsKey::CoreMLDropLowQualityInOverview), Click {}, true},
        {"Classification", keyString(DefaultsKey::CoreMLPrelimWarning), Click {}, true},
        {"Classification", keyString(DefaultsKey::ExtraSonaViewBrightness), Type {"-0.25"}, -0.25},
        {"Classification", keyString(DefaultsKey::ExtraSonaViewContrast), Type {"2.5"}, 2.5},
        {"Classification", keyString(DefaultsKey::ExtraSonaViewGamma), Type {"0.8"}, 0.8},
        {"Sound Player", keyString(DefaultsKey::AudioPlayerAutoPlay), Click {}, true},
        {"Sound Player", keyString(DefaultsKey::TimeExpansionVolume), EndKey {}, 1.0},
        {"Sound Player", keyString(DefaultsKey::HeterodyneVolume), Type {"-6"}, qlonglong(-6)},
    };

    LaunchedApp app;
    PreferencesWindow* prefs = app.openPreferences();
    ASSERT_NE(prefs, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        ASSERT_TRUE(showPane(prefs, QString::fromLatin1(c.pane)));
        auto* control = prefs->findChild<QWidget*>(c.key);
        ASSERT_NE(control, nullptr);
        ASSERT_TRUE(control->isVisible());
        ASSERT_TRUE(control->isEnabled());
        ASSERT_NO_FATAL_FAILURE(perform(control, c.gesture));
        const auto object = app.store.object(c.key);
        ASSERT_TRUE(object.has_value());
        if (c.stored.typeId() == QMetaType::Double) {
            ASSERT_TRUE(app.store.doubleValue(c.key).has_value());
            EXPECT_NEAR(*app.store.doubleValue(c.key), c.stored.toDouble(), 1e-9);
        } else if (c.stored.typeId() == QMetaType::Bool) {
            EXPECT_EQ(app.store.boolValue(c.key), c.stored.toBool());
        } else {
            // Whole numbers stay integers: the integer readers refuse a double.
            EXPECT_EQ(object->typeId(), QMetaType::LongLong);
            EXPECT_EQ(app.store.intValue(c.key), c.stored.toLongLong());
        }
    }
}

TEST(SettingsControls, ControlsShowTheStoredValueAndTheDefaultWhileUnset)
{
    const struct {
        QString key;
        QVariant stored; // invalid: the key is absent
        QVariant shows;
    } cases[] = {
        // Check boxes.
        {keyString(DefaultsKey::AudioPlayerAutoPlay), {}, false},
        {keyString(DefaultsKey::AudioPlayerAutoPlay), true, true},
        {keyString(DefaultsKey::CallFinderUseAdaptiveHysterese), true, true},
        // Number fields: the one default while unset, integers as they are stored.
        {keyString(DefaultsKey::HeterodyneVolume), {}, 24.0},
        {keyString(DefaultsKey::HeterodyneVolume), qlonglong(-12), -12.0},
        {keyString(DefaultsKey::CallFinderAdaptiveHystereseFactor), {}, 10.0},
        {keyString(DefaultsKey::ExtraSonaViewBrightness), {}, 0.32015},
        {keyString(DefaultsKey::ExtraSonaViewContrast), 2.0, 2.0},
        {keyString(DefaultsKey::CoreMLSonaSpread), {}, 1.0},
        {QString::fromLatin1(SettingsKey::FilterLowpassQ), {}, 1.0},
        {QString::fromLatin1(SettingsKey::FilterHipassQ), qlonglong(3), 3.0},
        // The volume slider in hundredths.
        {keyString(DefaultsKey::TimeExpansionVolume), {}, 50},
        {keyString(DefaultsKey::TimeExpansionVolume), 0.3, 30},
        // Popups: the waveform is filled unless the style is 0.
        {keyString(DefaultsKey::OSZI_STYLE), {}, QStringLiteral("Filled")},
        {keyString(DefaultsKey::OSZI_STYLE), qlonglong(0), QStringLiteral("Lines")},
        {QString::fromLatin1(SettingsKey::FilterLowpassType), qlonglong(1),
            QStringLiteral("Butterworth (12th order)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key.toStdString() + " = " + c.stored.toString().toStdString());
        QTemporaryDir dir;
        SettingsStore store(dir.filePath(QStringLiteral("settings.plist")));
        PreferencesWindow prefs(store);
        auto* control = prefs.findChild<QWidget*>(c.key);
        ASSERT_NE(control, nullptr);
        if (c.stored.isValid())
            store.setValue(c.key, c.stored); // after the window is made: the control follows
        const QVariant value = shown(control);
        if (c.shows.typeId() == QMetaType::Double) {
            EXPECT_NEAR(value.toDouble(), c.shows.toDouble(), 1e-9);
        } else {
            EXPECT_EQ(value, c.shows);
        }
    }
}
