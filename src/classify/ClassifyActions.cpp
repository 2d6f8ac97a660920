#include "classify/ClassifyActions.h"

#include "app/SoundDocument.h"
#include "classify/SpeciesSource.h"
#include "classify/ui/NeuronalSpeciesID.h"

#include <QPointer>

namespace {

// The species windows' view of a sound document.
class SoundDocumentSpeciesSource : public SpeciesSource {
public:
    explicit SoundDocumentSpeciesSource(SoundDocument& document)
        : m_document(&document)
    {
        connect(&document.callsModel(), &SoundCallsModel::callsChanged, this, &SpeciesSource::callsChanged);
        connect(&document.callsModel(), &SoundCallsModel::selectedCallChanged, this,
                [this] { emit selectedCallChanged(); });
        connect(&document, &QObject::destroyed, this, &SpeciesSource::closing);
    }

    std::optional<SoundContainer> soundSnapshot() const override
    {
        return m_document ? m_document->soundSnapshot() : std::nullopt;
    }
    std::optional<int64_t> selectionStart() const override
    {
        return m_document ? m_document->selectionStart() : std::nullopt;
    }
    std::optional<int64_t> selectionSize() const override
    {
        return m_document ? m_document->selectionSize() : std::nullopt;
    }
    const std::optional<std::vector<CallMeasurements>>& callMeasures() const override
    {
        static const std::optional<std::vector<CallMeasurements>> none;
        return m_document ? m_document->callMeasures() : none;
    }
    std::optional<int> selectedCall() const override
    {
        return m_document ? m_document->selectedCall() : std::nullopt;
    }
    void setSelectedCall(std::optional<int> index) override
    {
        if (m_document)
            m_document->setSelectedCall(index ? std::optional<int64_t>(*index) : std::nullopt);
    }
    void deleteCall(int index) override
    {
        if (m_document)
            m_document->deleteCall(index);
    }
    QString filePath() const override { return m_document ? m_document->filePath() : QString(); }

private:
    QPointer<SoundDocument> m_document;
};

} // namespace

namespace classifyactions {

void registerClassifyActions()
{
    using K = SoundDocument::ChildKind;
    SoundDocument::registerChildWindow(
        K::NeuronalSpecies,
        [](SoundDocument& document) -> QZSubWindowController* {
            auto* source = new SoundDocumentSpeciesSource(document);
            auto* window = new NeuronalSpeciesID(*source, speciesid::ModelSource::shipped(), document.window());
            source->setParent(window);
            window->setAttribute(Qt::WA_DeleteOnClose);
            return window;
        },
        {},
        [](QZSubWindowController& window, SoundDocument&) {
            if (auto* species = qobject_cast<NeuronalSpeciesID*>(&window))
                species->updateImage();
        },
        [](QZSubWindowController& window, SoundDocument&) {
            if (auto* species = qobject_cast<NeuronalSpeciesID*>(&window))
                species->shownFirst();
        });
}

} // namespace classifyactions
