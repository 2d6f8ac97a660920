// The overview rendered anew after a zoom: its FFT size hint is 256 whatever the overview's
// FFT-size setting holds, while the layout's render follows the setting.
#include "ShownDocument.h"

#include "app/overview/QZSonaOverviewController.h"
#include "app/overview/QZWaveOverviewController.h"
#include "app/overview/SoundOverviewPanel.h"
#include "sound/SettingsStore.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

TEST(ZoomRender, ARenderAfterAZoomUsesTheHint256WhateverTheSettingHolds)
{
    // The image has one row per bin below half the FFT size: 256 rows from an FFT of 512,
    // 128 from one of 256.
    for (const int64_t setting : {int64_t(256), int64_t(512), int64_t(1024)}) {
        SCOPED_TRACE(setting);
        SettingsStore::standard().setValue(
            keyString(DefaultsKey::OverviewSonaFFTSize), qlonglong(setting));
        apptest::ShownDocument f(
            SoundContainer(testsupport::sine(40000, 500000, 500000, 0.5f), 500000));
        const int fromSetting = f.doc->windowController()->overviewPanel()
                                    ->sonaOverviewController()->sonaLayer()->contents().height();
        EXPECT_EQ(fromSetting, setting / 2) << "the layout's render";

        QSignalSpy images(f.doc, &SoundDocument::overviewImageReady);
        const int before = f.doc->imageWidth();
        // Eight times the width lies beyond six times the image: a new overview is rendered.
        for (int i = 0; i < 3; ++i)
            f.doc->zoomIn();
        auto zoomed = [&]() -> QImage {
            for (const QList<QVariant>& arguments : images)
                if (const QImage image = arguments.first().value<QImage>(); image.width() > 6 * before)
                    return image;
            return QImage();
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return !zoomed().isNull(); }, 20000));
        EXPECT_EQ(zoomed().height(), 128);
    }
}
