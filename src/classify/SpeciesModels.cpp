/*
 * Connects the class names of the models to callable functions, so that callers need not know the
 * classifier types or the store behind them. A source turns a name into a function or an error
 * text, and loading the image set runs through one source in a fixed order until a model fails.
 */
#include "classify/SpeciesModels.h"

#include "classify/ClassifierModels.h"

namespace speciesid {

ModelSource ModelSource::shipped()
{
    ModelSource source;
    source.image = [](const QString& name, QString* error) -> ImageModel {
        auto loaded = classifiermodels::Store::shared().image(name);
        if (!loaded) {
            if (error)
                *error = loaded.error;
            return {};
        }
        // The function holds its own copy of the model pointer, so it stays callable after
        // `loaded` is gone.
        return [model = loaded.model](const QImage& image) { return model->classify(image); };
    };
    source.tabular = [](const QString& name, QString* error) -> TabularModel {
        auto loaded = classifiermodels::Store::shared().tabular(name);
        if (!loaded) {
            if (error)
                *error = loaded.error;
            return {};
        }
        return [model = loaded.model](const classifier::FeatureVector& features) { return model->predict(features); };
    };
    return source;
}

QString imageModelForSetting(std::optional<int64_t> setting)
{
    using namespace classifiermodels;
    switch (setting.value_or(0)) {
    case 1:
        return speciesImageModel;
    case 2:
        return myotisImageModel;
    case 3:
        return nyctaloidImageModel;
    case 4:
        return pipistrelloidImageModel;
    default:
        return genusImageModel;
    }
}

ImageModels ImageModels::load(const ModelSource& source)
{
    using namespace classifiermodels;
    ImageModels models;
    const std::pair<ImageModel*, QString> order[] = {
        {&models.speciesAll, speciesImageModel}, {&models.genusTwo, genusImageModel},
        {&models.myotis, myotisImageModel},      {&models.nyctaloid, nyctaloidImageModel},
        {&models.pipistrelloid, pipistrelloidImageModel}};
    for (const auto& [field, name] : order) {
        QString error;
        *field = source.image ? source.image(name, &error) : ImageModel {};
        // The fields not reached stay empty functions, and calling one throws
        // std::bad_function_call, so test a field before use. If the source has no image loader,
        // the text is just the first name and a colon.
        if (!*field) {
            models.error = name + QStringLiteral(": ") + error;
            break;
        }
    }
    return models;
}

} // namespace speciesid
