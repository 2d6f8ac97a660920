/*
 * Builds the two-level list of tutorial videos in code: build() appends a group row, fills that
 * group's children with video rows, and returns the whole list by value. Video rows get their
 * address from videoAddress(), group rows have none. Texts are translated while the list is built,
 * so a list made before a translator is installed keeps the source texts until it is built again.
 */
#include "app/core/TutorialCatalogue.h"

#include <QCoreApplication>

namespace tutorialcatalogue {

namespace {
// The first argument is the translation context, and context and source text together form the
// lookup key. Changing either one loses the existing translation, and the source text is shown
// instead.
QString tr(const char* text)
{
    return QCoreApplication::translate("VideoTutorialsPlayer", text);
}

// The braces fill OutlineItem by position (name, isSection, summary, contentURL, children), so a
// change to the order of its fields has to be followed here and in video().
OutlineItem group(QString name, QString summary)
{
    return OutlineItem {std::move(name), true, std::move(summary), std::nullopt, {}};
}

OutlineItem video(QString name, QString summary, const QUrl& server, const QString& path)
{
    return OutlineItem {std::move(name), false, std::move(summary), videoAddress(server, path), {}};
}
} // namespace

QString defaultServerAddress()
{
    return QStringLiteral("https://sonvexa.org");
}

// The two parts are joined as text, not resolved as a relative URL, so a path in the server
// address survives: one ending in /media/ joined with /tutorials/a.m4v ends in
// /media/tutorials/a.m4v. `path` has to bring its own leading slash, as none is added.
QUrl videoAddress(const QUrl& serverAddress, const QString& path)
{
    return QUrl(serverAddress.toString(QUrl::StripTrailingSlash) + path);
}

std::vector<OutlineItem> build(const QUrl& server)
{
    std::vector<OutlineItem> data;

    //: Comment summary physics
    data.push_back(group(tr("Acoustics technology"),
        tr("The videos cover topics like sound physics and sound propagation as base of all "
           "further "
           "work with ultrasound and bat calls. Furthermore the recording of digital sound files "
           "is "
           "examined and explained. Last but not least the tools for visualising bat call "
           "recordings on your computer are covered in detail.")));
    // This reference points into `data` and holds only until the next push_back on `data`, which
    // may move the elements. All videos of this group are therefore added before the second group.
    std::vector<OutlineItem>& acoustics = data.back().children;
    //: Comment summary physics 101
    acoustics.push_back(video(tr("101 - Sound pyhsics"),
        tr("You will learn about what sound and sound waves are. In detail the propagation of "
           "sound "
           "waves and the influence on bat call recordings will be explained."),
        server, QStringLiteral("/tutorials/AkustikTechnik_101.m4v")));
    //: Comment summary physics 102
    acoustics.push_back(video(tr("102 - Ultrasound recording"),
        tr("This video covers in detail the reception and digitization of sound waves for later "
           "analysis on your computer. Learn more about samplerates, microphon characteristics and "
           "how this all influences the quality of your recordings."),
        server, QStringLiteral("/tutorials/AkustikTechnik_102.m4v")));
    //: comment description 103
    acoustics.push_back(video(tr("103 - Visualize ultrasound"),
        tr("Learn the basics of sound visualization. See what waveforms are made from and how you "
           "utilize FFT for generating frequency displays of your recordings. Furthermore learn, "
           "how to parameterise the FFT and how that influences your analysis."),
        server, QStringLiteral("/tutorials/AkustikTechnik_103.m4v")));
    acoustics.push_back(video(tr("104 - Call detection"),
        tr("This video tutorial will give a short overview of the possibilities and limitations of "
           "acoustic detectors. It focuses on the bat as emitter as well as parameters influencing "
           "the incoming sound to the microphone."),
        server, QStringLiteral("/tutorials/AkustikTechnik_104.m4v")));

    //: Comment summary calls
    data.push_back(group(tr("Call analysis"),
        tr("We will show you how to take measurements of bat calls and how to use them for species "
           "identification. In a first step the various genera will be shown and described by "
           "their "
           "call. Detailed descriptions of the various species are shown for identification on a "
           "deeper level.")));
    // Taken after the push_back, so back() is the new group; `acoustics` must not be used from
    // here on.
    std::vector<OutlineItem>& calls = data.back().children;
    //: comment rufanalyse 201
    calls.push_back(video(tr("201 - How to measure calls"),
        tr("When using recorded bat calls for identification of species you will need to classify "
           "call types as well as take measurements. In this tutorial you will learn about the "
           "different call types and how they are defined. In addition some important measurements "
           "are discussed. Limitations of some parameters are shown."),
        server, QStringLiteral("/tutorials/Rufanalyse_201.m4v")));
    //: comment rufanalyse 202
    calls.push_back(video(tr("202 - Identify genera"),
        tr("Learn which properties of calls will allow you to identify European bat genera. You "
           "will "
           "also learn for which genera this task is easily done and which are showing a high "
           "overlap. With this knowledge you are able to focus on calls that will allow a valid "
           "identification of species."),
        server, QStringLiteral("/tutorials/Rufanalyse_202.m4v")));
    return data;
}

} // namespace tutorialcatalogue
