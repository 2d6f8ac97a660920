/*
 * Runs the species window: it takes the selected call from the document, makes its image,
 * classifies it in the background and shows the best answers. Selection changes and steps through
 * the calls restart a short timer, and when it ends the image is renewed and then classified.
 * Choosing another model goes through a second timer that loads the model before the shown image
 * is classified again. Beside this, a per-call run over the whole file feeds the overview window.
 * The document pointer becomes null when the document closes, so methods that use it test it
 * first.
 */
#include "classify/ui/NeuronalSpeciesID.h"

#include "classify/ClassifierImage.h"
#include "classify/SpreadCorrection.h"
#include "classify/ui/MultipleCallsWindow.h"
#include "classify/ui/NeuroImageView.h"
#include "framework/WindowPlacement.h"
#include "sound/SettingsStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDebug>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

NeuronalSpeciesID::NeuronalSpeciesID(
    SoundDocumentModels& source, speciesid::ModelSource models, QWidget* parent)
    : QZSubWindowController(parent)
    , m_source(&source)
    , m_models(std::move(models))
{
    setObjectName(QStringLiteral("NeuronalSpeciesID"));
    // The document's name first, so that windows of several open recordings can be told apart.
    setWindowTitle(source.displayName() + tr(" - species identification", "species window title"));
    m_navigationTimer.setSingleShot(true);
    // Each start begins the 300 ms anew, so stepping quickly through ten calls makes and
    // classifies an image only for the last.
    m_navigationTimer.setInterval(300);
    connect(&m_navigationTimer, &QTimer::timeout, this, &NeuronalSpeciesID::refreshAfterNavigation);
    m_classifierTimer.setSingleShot(true);
    // Scrolling through the models likewise loads only the one on which the choice rests for half
    // a second.
    m_classifierTimer.setInterval(500);
    connect(&m_classifierTimer, &QTimer::timeout, this, [this] {
        // Allows a new attempt to load after an earlier failure, which would otherwise keep
        // classify from trying.
        m_requestFailed = false;
        const bool loaded = makeClassificationRequest();
        // The flag is taken down before classify is called, because classify returns at once while
        // it is set. It is also taken down when loading failed, so that it does not block later
        // calls.
        if (std::exchange(m_reclassifyForNewModel, false) && loaded)
            classify();
    });

    // The five image models are loaded once and serve the per-call run too.
    m_imageModels
        = std::make_shared<speciesid::ImageModels>(speciesid::ImageModels::load(m_models));
    // Shares the loaded image models with this window instead of loading them a second time.
    m_perCall = std::make_unique<PerCallRun>(m_models, m_imageModels);
    buildWindow();
    buildTabularPanel();
    m_multipleCalls = new MultipleCallsWindow(*this);
    // The report's sheet and its save dialog stand on the overview: closed, it takes the report
    // with it, as closing this window does.
    connect(m_multipleCalls, &MultipleCallsWindow::closing, this, &NeuronalSpeciesID::cancelReport);

    connect(m_perCall.get(), &PerCallRun::containerAdded, this, &NeuronalSpeciesID::perCallChanged);
    connect(m_perCall.get(), &PerCallRun::labelsChanged, this, &NeuronalSpeciesID::perCallChanged);
    // Gives the overview button back its normal state and text, and reports the results as ready
    // whether or not the overview is open.
    connect(m_perCall.get(), &PerCallRun::finished, this, [this] {
        m_fileOverviewButton->setEnabled(true);
        m_fileOverviewButton->setText(tr("File overview"));
        // An overview on show during a new run lists the calls of that run once it has ended.
        if (m_multipleCalls->isVisible()) {
            m_multipleCalls->reload();
            // Comes after the reload, so the file results are combined when the new list is in
            // place.
            combineResults();
        }
        emit fileResultsReady();
    });
    connect(
        &source, &SoundDocumentModels::callsChanged, this, &NeuronalSpeciesID::updateNavigation);
    // An edit installs its sound and its calls one after the other: the overview looks at the
    // document once both are in.
    m_followTimer.setSingleShot(true);
    m_followTimer.setInterval(0);
    connect(&m_followTimer, &QTimer::timeout, this, &NeuronalSpeciesID::followDocumentCalls);
    connect(
        &source, &SoundDocumentModels::callsChanged, &m_followTimer, qOverload<>(&QTimer::start));
    connect(
        &source, &SoundDocumentModels::soundChanged, &m_followTimer, qOverload<>(&QTimer::start));
    // A call selected elsewhere is shown and classified here as well, after the same pause.
    connect(&source, &SoundDocumentModels::selectedCallChanged, this,
        [this] { scheduleRefresh(false); });
    connect(&source, &SoundDocumentModels::closing, this, &NeuronalSpeciesID::documentClosing);

    // The sound and calls versions are noted before the first run starts, so they describe the
    // document as that run finds it.
    m_overviewSoundVersion = source.soundVersion();
    m_overviewCallsGeneration = source.callsModel().callsGeneration();
    if (source.callCount() > 0)
        startFileResults();
    updateNavigation();
    if (!m_imageModels->error.isEmpty())
        qWarning().noquote() << "Failed to load Vision ML model: " + m_imageModels->error;
    // Delayed until the event loop runs, so the message does not open while the window is still
    // being constructed.
    if (!SettingsStore::standard().boolSetting(DefaultsKey::CoreMLPrelimWarning))
        QTimer::singleShot(0, this, &NeuronalSpeciesID::showPreliminaryAlert);
}

QString NeuronalSpeciesID::documentDisplayName() const
{
    // Empty once the document has closed.
    return m_source ? m_source->displayName() : QString();
}

NeuronalSpeciesID::~NeuronalSpeciesID()
{
    // Running work is cancelled and waited for here, while the members it may report to still
    // exist.
    m_classifyJob.cancel();
    m_jobs.waitForAll();
    qInfo("Deinit NeuronalSpeciesID");
}

void NeuronalSpeciesID::buildWindow()
{
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    m_callPreview = new NeuroImageView(central);
    // The callbacks read the buttons when they are called, which is why they may be set before the
    // buttons are created further down. A finished stroke comes back through setCallImage, so the
    // next classification sees the edited image.
    m_callPreview->setDelegate({[this] { return m_eraserButton->isChecked(); },
        [this] { return m_pencilButton->isChecked(); }, [this] { return m_callImage; },
        [this](QImage image) { setCallImage(image); }, [this] { nextCall(); },
        [this] { prevCall(); }});
    row->addWidget(m_callPreview, 0, Qt::AlignTop);

    auto* sidePanel = new QWidget(central);
    sidePanel->setFixedWidth(300);
    auto* side = new QVBoxLayout(sidePanel);
    side->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sidePanel);
    m_modelPopup = new QComboBox(central);
    m_modelPopup->addItems(
        {tr("Group"), tr("All species"), tr("Myotis"), tr("Nyctaloid"), tr("Pipistrelloid")});
    const int64_t chosen = SettingsStore::standard().intSetting(DefaultsKey::CoreMLImageClassifier);
    // A stored value outside 0 to 4 selects the first entry: 7 gives 0, and so does -1.
    m_modelPopup->setCurrentIndex(chosen >= 0 && chosen <= 4 ? int(chosen) : 0);
    // Reacts only to the user, so restoring the stored choice above does not start a model change.
    connect(m_modelPopup, &QComboBox::activated, this, &NeuronalSpeciesID::chooseModel);
    side->addWidget(m_modelPopup);

    m_table = new QTableWidget(0, 2, central);
    m_table->setHorizontalHeaderLabels({tr("Species"), tr("Confidence")});
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_table->verticalHeader()->hide();
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFixedHeight(110);
    side->addWidget(m_table);

    auto* classifyButton = new QPushButton(tr("Classify"), central);
    connect(classifyButton, &QPushButton::clicked, this, &NeuronalSpeciesID::classify);
    side->addWidget(classifyButton);

    auto* quality = new QHBoxLayout;
    quality->addWidget(new QLabel(tr("Image quality:"), central));
    m_qualityLabel = new QLabel(central);
    quality->addWidget(m_qualityLabel, 1);
    m_warningSign = new QToolButton(central);
    m_warningSign->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    m_warningSign->setToolTip(
        tr("The grey levels lie outside the classifiers' range: click to correct them"));
    m_warningSign->hide();
    // The warning sign doubles as the button that corrects the image.
    connect(m_warningSign, &QToolButton::clicked, this, &NeuronalSpeciesID::correctSonaQuality);
    quality->addWidget(m_warningSign);
    side->addLayout(quality);

    auto* navigation = new QHBoxLayout;
    m_navigateLeft = new QToolButton(central);
    m_navigateLeft->setArrowType(Qt::LeftArrow);
    connect(m_navigateLeft, &QToolButton::clicked, this, &NeuronalSpeciesID::prevCall);
    m_navigateListLabel = new QLabel(tr("Calls"), central);
    m_navigateListLabel->setAlignment(Qt::AlignCenter);
    m_navigateRight = new QToolButton(central);
    m_navigateRight->setArrowType(Qt::RightArrow);
    connect(m_navigateRight, &QToolButton::clicked, this, &NeuronalSpeciesID::nextCall);
    navigation->addWidget(m_navigateLeft);
    navigation->addWidget(m_navigateListLabel, 1);
    navigation->addWidget(m_navigateRight);
    side->addLayout(navigation);

    auto* tools = new QHBoxLayout;
    m_eraserButton = new QToolButton(central);
    m_eraserButton->setText(tr("Eraser"));
    m_eraserButton->setCheckable(true);
    m_pencilButton = new QToolButton(central);
    m_pencilButton->setText(tr("Pencil"));
    m_pencilButton->setCheckable(true);
    // Uses clicked rather than toggled: when toggleImageManip switches the other button off, that
    // does not call it again.
    for (QToolButton* b : {m_eraserButton, m_pencilButton})
        connect(b, &QToolButton::clicked, this, [this, b] { toggleImageManip(b); });
    tools->addWidget(m_eraserButton);
    tools->addWidget(m_pencilButton);
    side->addLayout(tools);

    auto* tabular = new QPushButton(tr("Measurements…"), central);
    connect(tabular, &QPushButton::clicked, this, &NeuronalSpeciesID::showTabularWindow);
    side->addWidget(tabular);
    m_fileOverviewButton = new QPushButton(tr("File overview"), central);
    connect(
        m_fileOverviewButton, &QPushButton::clicked, this, &NeuronalSpeciesID::showMultiCallWindow);
    side->addWidget(m_fileOverviewButton);
    side->addStretch(1);
    setCentralWidget(central);
}

void NeuronalSpeciesID::buildTabularPanel()
{
    // A tool window of its own with this window as parent, hidden until showTabularWindow is
    // called.
    m_tabularPanel = new QWidget(this, Qt::Tool);
    m_tabularPanel->setWindowTitle(tr("Measurement Classification"));
    auto* form = new QFormLayout(m_tabularPanel);
    m_tabularModelPopup = new QComboBox(m_tabularPanel);
    // The index in this list is passed on as the model number in updateTabularClassifier, so the
    // order matters.
    m_tabularModelPopup->addItems({tr("Group"), tr("All species"), tr("Myotis"), tr("Nyctaloid")});
    connect(m_tabularModelPopup, &QComboBox::activated, this,
        &NeuronalSpeciesID::updateTabularClassifier);
    form->addRow(tr("Model:"), m_tabularModelPopup);
    m_tabularResultsField = new QLineEdit(m_tabularPanel);
    m_tabularResultsField->setReadOnly(true);
    m_tabularResultsField->setMinimumWidth(260);
    form->addRow(tr("Result:"), m_tabularResultsField);
    auto* run = new QPushButton(tr("Classify"), m_tabularPanel);
    connect(run, &QPushButton::clicked, this, &NeuronalSpeciesID::updateTabularClassifier);
    form->addRow(run);
}

void NeuronalSpeciesID::showPreliminaryAlert()
{
    // Asked again because the call is delayed and the setting may have been made in the meantime,
    // for example from another window.
    if (SettingsStore::standard().boolSetting(DefaultsKey::CoreMLPrelimWarning))
        return;
    auto* box = new QMessageBox(QMessageBox::Information, tr("Preliminary classifiers"),
        tr("Preliminary classifiers"), QMessageBox::Ok, this);
    box->setInformativeText(tr("Please be aware that the classifier models used in this version "
                               "are preliminary. They were trained on "
                               "synthetic calls only, made from published call parameters, and "
                               "have never seen a real recording: treat "
                               "every result as a suggestion for an expert to check."));
    box->setCheckBox(new QCheckBox(tr("Do not show this message again"), box));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    // The check box is read while the box still exists; it is deleted only after it has closed.
    connect(box, &QMessageBox::finished, this, [box] {
        if (box->checkBox()->isChecked())
            SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLPrelimWarning), true);
    });
    m_prelimAlert = box;
    // Returns at once, unlike exec, so the window goes on working behind the message.
    box->open();
}

// Keeps the two copies in step: classify reads m_callImage, while the preview draws its own.
void NeuronalSpeciesID::setCallImage(const QImage& image)
{
    m_callImage = image;
    m_callPreview->showImage(image);
}

// Makes the classifier image at the selection, with the grey levels corrected if asked. The result
// is empty without a document, a selection or a sound. A selection without a size counts as size
// 0, and the image settings are read anew on each call, so a change applies from the next image
// on.
std::optional<classifier::CallImage> NeuronalSpeciesID::selectionImage(bool correct) const
{
    if (!m_source)
        return std::nullopt;
    const auto start = m_source->selectionStart();
    const auto sound = m_source->soundSnapshot();
    if (!start || !sound)
        return std::nullopt;
    const auto settings = ClassifierImageSettings::fromStore(SettingsStore::standard());
    return classifier::makeSelectionImage(
        *sound, *start, m_source->selectionSize().value_or(0), settings, correct);
}

void NeuronalSpeciesID::updateImage()
{
    const auto image = selectionImage(false);
    if (!image)
        return; // no selection or no complete frame: the previous picture stays
    m_qualityLabel->setText(QString::number(image->quality));
    // The image's own verdict on the warning counts if it has one; otherwise the sign appears when
    // the quality lies outside the band.
    m_warningSign->setVisible(
        image->warningVisible.value_or(!classifier::qualityInBand(image->quality)));
    setCallImage(image->image);
}

void NeuronalSpeciesID::correctSonaQuality()
{
    const auto image = selectionImage(true);
    if (!image)
        return;
    m_qualityLabel->setText(QString::number(image->quality));
    // Without a verdict from the corrected image the sign stays as it is, unlike in updateImage.
    if (image->warningVisible)
        m_warningSign->setVisible(*image->warningVisible);
    setCallImage(image->image);
    // Classified at once rather than after the pause, because the correction is a single click.
    classify();
}

// Loads the image model named by the stored setting into m_request and reports whether that
// worked. It reads the setting and not the pop-up, so the choice has to be stored before it is
// called.
bool NeuronalSpeciesID::makeClassificationRequest()
{
    const QString name = speciesid::imageModelForSetting(
        SettingsStore::standard().intSetting(DefaultsKey::CoreMLImageClassifier));
    QString error;
    speciesid::ImageModel model
        = m_models.image ? m_models.image(name, &error) : speciesid::ImageModel {};
    if (!model) {
        // The program goes on without this model: the message says why nothing is classified.
        m_request = {};
        m_requestModel.clear();
        m_requestFailed = true;
        qWarning().noquote() << "Failed to load Vision ML model: " + error;
        auto* box = new QMessageBox(QMessageBox::Warning, tr("Classifier model"),
            tr("The classifier model “%1” could not be loaded.").arg(name), QMessageBox::Ok, this);
        box->setInformativeText(error);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        box->open();
        return false;
    }
    m_request = std::move(model);
    m_requestModel = name;
    return true;
}

void NeuronalSpeciesID::classify()
{
    // The model chosen a moment ago answers as soon as it is loaded; the one before must not.
    if (m_reclassifyForNewModel)
        return;
    // A loaded model is used as it is; a missing one is loaded now, unless the last attempt
    // failed.
    if (!m_request && (m_requestFailed || !makeClassificationRequest()))
        return;
    if (m_callImage.isNull())
        return;
    // The job holds its own copies of the image and the model, so a stroke or a model change made
    // meanwhile does not reach into it.
    m_classifyJob.start<std::vector<Classification>>(
        [image = m_callImage, model = m_request](
            const DocumentJobs::CancelFlag&) { return model(image); },
        [this](std::vector<Classification> results) {
            takeClassificationResults(std::move(results));
        });
}

void NeuronalSpeciesID::takeClassificationResults(std::vector<Classification> results)
{
    // An empty answer leaves the table as it was. The finished signal is sent here too, so a
    // listener is not left waiting.
    if (results.empty()) {
        qWarning("Unable to classify image.");
        emit classificationFinished();
        return;
    }
    // Keeps the first three in the order in which the model returned them.
    if (results.size() > 3)
        results.resize(3);
    showResults(std::move(results));
    emit classificationFinished();
}

void NeuronalSpeciesID::showResults(std::vector<Classification> results)
{
    m_results = std::move(results);
    // An empty list clears the table, which chooseModel uses to remove outdated answers.
    m_table->setRowCount(int(m_results.size()));
    for (int row = 0; row < int(m_results.size()); ++row) {
        // The table takes ownership of the new item and deletes the one it replaces.
        m_table->setItem(row, 0, new QTableWidgetItem(m_results[size_t(row)].label));
        // Three decimals in the user's locale: 0.8766 is shown as 0.877, or as 0,877 with a
        // decimal comma.
        auto* confidence
            = new QTableWidgetItem(QLocale().toString(m_results[size_t(row)].confidence, 'f', 3));
        confidence->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_table->setItem(row, 1, confidence);
    }
}

void NeuronalSpeciesID::updateClassifier()
{
    m_classifierTimer.start();
}

void NeuronalSpeciesID::chooseModel(int index)
{
    // Stored first, because the model is looked up from this setting when the timer ends.
    SettingsStore::standard().setValue(keyString(DefaultsKey::CoreMLImageClassifier), index);
    // The answers on show are the previous model's: they go at once (a classification still
    // running goes with them), and the shown image is classified again once the new model is in.
    m_classifyJob.cancel();
    showResults({});
    // Holds back classify until the new model has been tried. A step to another call in this time
    // still renews the image, and the timer's handler then classifies that one.
    m_reclassifyForNewModel = true;
    updateClassifier();
}

void NeuronalSpeciesID::prevCall()
{
    // The call before the one selected when the step's turn comes (the document may be at work).
    stepToCall([](std::optional<int> selected, int) -> std::optional<int> {
        // An empty result means no step: the first call has none before it, and the list does not
        // wrap around.
        if (!selected || *selected <= 0)
            return std::nullopt;
        return *selected - 1;
    });
}

void NeuronalSpeciesID::nextCall()
{
    stepToCall([](std::optional<int> selected, int count) -> std::optional<int> {
        // With 5 calls, 3 leads to 4 and 4 stays where it is. Without a selection the step goes to
        // call 0.
        if (count == 0 || (selected && *selected >= count - 1))
            return std::nullopt;
        return selected ? *selected + 1 : 0;
    });
}

// Hands the step to the document, which runs it when its turn comes. The target is worked out only
// then, from the selection and the count of that moment, so several steps in a row each build on
// the one before. The rule is a plain function pointer and captures nothing that could be gone by
// then.
void NeuronalSpeciesID::stepToCall(
    std::optional<int> (*step)(std::optional<int> selected, int count))
{
    if (!m_source)
        return;
    // The window may be destroyed before the turn comes, so it is held by a QPointer and tested
    // inside.
    m_source->chooseInTurn([self = QPointer<NeuronalSpeciesID>(this), step]() {
        if (!self || !self->m_source)
            return;
        const std::optional<int> to
            = step(self->m_source->selectedCall(), self->m_source->callCount());
        if (!to)
            return;
        self->m_source->setSelectedCall(*to);
        // Tested again, because setting the selection notifies others, and one of them might
        // delete this window. The request with true adds the measurement panel to the refresh.
        if (self)
            self->scheduleRefresh(true);
    });
}

void NeuronalSpeciesID::scheduleRefresh(bool tabular)
{
    // Once asked for, the measurement refresh stays due until the timer ends: false, true, false
    // within the pause still gives true.
    m_refreshTabular = m_refreshTabular || tabular;
    m_navigationTimer.start();
}

void NeuronalSpeciesID::refreshAfterNavigation()
{
    const bool tabular = m_refreshTabular;
    // Reset before the work, so a request made during it counts for the next refresh.
    m_refreshTabular = false;
    // The image must come first, because classify takes whatever image is stored.
    updateImage();
    classify();
    // A hidden panel is not brought up to date, which spares running its model.
    if (tabular && m_tabularPanel->isVisible())
        updateTabularClassifier();
}

void NeuronalSpeciesID::shownFirst()
{
    // Selects the first call only when nothing is selected, so an existing selection is kept.
    if (m_source && !m_source->selectedCall() && m_source->callCount() > 0)
        m_source->setSelectedCall(0);
    // Started even when the selection did not change, as the window has no image yet in that case.
    m_navigationTimer.start();
}

void NeuronalSpeciesID::toggleImageManip(QAbstractButton* sender)
{
    // Switching one tool on switches the other off; switching a tool off leaves both off.
    if (sender == m_pencilButton && m_pencilButton->isChecked())
        m_eraserButton->setChecked(false);
    else if (sender == m_eraserButton && m_eraserButton->isChecked())
        m_pencilButton->setChecked(false);
}

void NeuronalSpeciesID::updateNavigation()
{
    // The arrows and their caption are hidden without calls, and also once the document is gone.
    const bool calls = m_source && m_source->callCount() > 0;
    m_navigateLeft->setVisible(calls);
    m_navigateRight->setVisible(calls);
    m_navigateListLabel->setVisible(calls);
}

void NeuronalSpeciesID::showTabularWindow()
{
    windowplacement::showOnScreen(m_tabularPanel, this);
    m_tabularPanel->activateWindow();
}

void NeuronalSpeciesID::updateTabularClassifier()
{
    // Cleared first, so each early return leaves an empty field rather than the answer for another
    // call.
    m_tabularResultsField->clear();
    if (!m_source || !m_source->selectedCall() || !m_source->callMeasures())
        return;
    const int index = *m_source->selectedCall();
    const auto& calls = *m_source->callMeasures();
    // The selection and the list of measurements are fetched separately, so the index is checked
    // against the list itself.
    if (index < 0 || index >= int(calls.size()))
        return;
    const CallMeasurements copy = calls[size_t(index)];
    m_tabularResultsField->setText(
        speciesid::tabularAnswer(&copy, m_tabularModelPopup->currentIndex(), m_models));
}

void NeuronalSpeciesID::documentClosing()
{
    // The report and the run are stopped before the pointer is cleared. From then on the methods
    // that test it do nothing, and the window can stay open without its document.
    cancelReport();
    m_perCall->cancel();
    m_source = nullptr;
}

void NeuronalSpeciesID::closeEvent(QCloseEvent* event)
{
    // A run that has not ended is dropped; the overview stays empty until a new window runs it.
    // So is a report still being drawn.
    cancelReport();
    // Cancelled before it is cleared, so that the run does not go on adding to an emptied list.
    m_perCall->cancel();
    m_perCall->clear();
    m_fileResults.reset();
    m_followCalls = false;
    // A check of the document's calls that is already due must not run after the results have been
    // dropped.
    m_followTimer.stop();
    m_tabularPanel->close();
    // An open overview announces its closing, which calls cancelReport a second time, so that
    // method has to allow for having nothing to cancel.
    m_multipleCalls->close();
    QZSubWindowController::closeEvent(event);
}
