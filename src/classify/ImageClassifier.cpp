#include "classify/ImageClassifier.h"

#include <QDebug>
#include <QMutex>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>

struct ImageClassifier::Impl {
    // A net keeps per-run state: one forward pass at a time.
    mutable QMutex mutex;
    mutable cv::dnn::Net net;
};

QString missingModelError(const QByteArray& bytes, const QStringList& labels)
{
    if (bytes.isEmpty())
        return QStringLiteral("the model is missing");
    if (labels.isEmpty())
        return QStringLiteral("the model has no labels");
    return {};
}

ImageClassifier::ImageClassifier(std::unique_ptr<Impl> impl, QStringList labels)
    : m_impl(std::move(impl))
    , m_labels(std::move(labels))
{
}

ImageClassifier::~ImageClassifier() = default;

ModelResult<ImageClassifier> ImageClassifier::fromBytes(const QByteArray& onnx, const QStringList& labels)
{
    ModelResult<ImageClassifier> result;
    result.error = missingModelError(onnx, labels);
    if (!result.error.isEmpty())
        return result;
    auto impl = std::make_unique<Impl>();
    try {
        impl->net = cv::dnn::readNetFromONNX(onnx.constData(), size_t(onnx.size()));
        if (impl->net.empty()) {
            result.error = QStringLiteral("the model could not be read");
            return result;
        }
        impl->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        impl->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    } catch (const std::exception& e) {
        result.error = QStringLiteral("the model could not be read: %1").arg(QString::fromLocal8Bit(e.what()));
        return result;
    }
    std::shared_ptr<ImageClassifier> model(new ImageClassifier(std::move(impl), labels));
    const std::vector<float> blank(size_t(3 * inputSize * inputSize), 1.0f);
    const std::vector<float> out = model->forward(blank);
    if (out.empty()) {
        result.error = QStringLiteral("the model does not run on a %1 × %1 image").arg(inputSize);
        return result;
    }
    if (out.size() != size_t(labels.size())) {
        result.error = QStringLiteral("the model has %1 outputs but %2 labels").arg(out.size()).arg(labels.size());
        return result;
    }
    result.model = std::move(model);
    return result;
}

std::vector<float> ImageClassifier::inputTensor(const QImage& image)
{
    const int s = inputSize;
    std::vector<float> tensor(size_t(3 * s * s), 0.0f);
    // The classifier image is opaque ARGB32 premultiplied: its colour components are read as they
    // are, without a conversion pass.
    const QImage::Format f = image.format();
    QImage rgb = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    // Whole blocks are averaged exactly as the training script does; other sizes are scaled first.
    if (rgb.width() % s != 0 || rgb.height() % s != 0)
        rgb = rgb.scaled(s, s, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int bx = rgb.width() / s, by = rgb.height() / s;
    const float scale = 1.0f / (255.0f * float(bx * by));
    for (int y = 0; y < s; ++y) {
        for (int x = 0; x < s; ++x) {
            float r = 0, g = 0, b = 0;
            for (int yy = 0; yy < by; ++yy) {
                const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y * by + yy));
                for (int xx = 0; xx < bx; ++xx) {
                    const QRgb p = line[x * bx + xx];
                    r += float(qRed(p));
                    g += float(qGreen(p));
                    b += float(qBlue(p));
                }
            }
            const size_t i = size_t(y * s + x);
            tensor[i] = r * scale;
            tensor[size_t(s * s) + i] = g * scale;
            tensor[size_t(2 * s * s) + i] = b * scale;
        }
    }
    return tensor;
}

void ImageClassifier::setThreadCount(int threads)
{
    cv::setNumThreads(threads);
}

std::vector<float> ImageClassifier::forward(std::span<const float> input) const
{
    const int s = inputSize;
    if (input.size() != size_t(3 * s * s))
        return {};
    QMutexLocker lock(&m_impl->mutex);
    try {
        const int shape[] = {1, 3, s, s};
        // OpenCV does not write into its input; the constness is its API's.
        cv::Mat blob(4, shape, CV_32F, const_cast<float*>(input.data()));
        m_impl->net.setInput(blob);
        cv::Mat out = m_impl->net.forward();
        if (out.type() != CV_32F)
            return {};
        out = out.reshape(1, 1);
        return std::vector<float>(out.ptr<float>(), out.ptr<float>() + out.total());
    } catch (const std::exception& e) {
        qWarning().noquote() << "Unable to classify image." << e.what();
        return {};
    }
}

std::vector<Classification> ImageClassifier::classify(const QImage& image) const
{
    if (image.isNull())
        return {};
    const std::vector<float> logits = forward(inputTensor(image));
    if (logits.size() != size_t(m_labels.size())) {
        qWarning() << "Unable to classify image.";
        return {};
    }
    const float top = *std::max_element(logits.begin(), logits.end());
    double sum = 0;
    std::vector<Classification> result;
    for (size_t i = 0; i < logits.size(); ++i) {
        const double e = std::exp(double(logits[i] - top));
        sum += e;
        result.push_back({m_labels[qsizetype(i)], e});
    }
    for (Classification& c : result)
        c.confidence /= sum;
    std::stable_sort(result.begin(), result.end(),
                     [](const Classification& a, const Classification& b) { return a.confidence > b.confidence; });
    return result;
}
