/*
 * Turns a picture into ranked label confidences with an ONNX network that OpenCV runs on the CPU.
 * Loading parses the bytes and makes one trial pass, so a model that is handed out has already
 * produced one value per label. Classifying resamples the picture to a fixed grid of kilohertz and
 * milliseconds, runs the network under a lock and applies a softmax to the raw outputs. Exceptions
 * OpenCV throws while loading or running end here, as an error text or an empty result.
 */
#include "classify/ImageClassifier.h"

#include "classify/ClassifierImage.h"

#include <QDebug>
#include <QMutex>

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>

struct ImageClassifier::Impl {
    // A net keeps per-run state: one forward pass at a time.
    mutable QMutex mutex;
    // Mutable because forward() is const to its callers, yet setInput() and the pass itself change
    // the net; touch it only with the mutex held once the model is shared.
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

// Defined here, where Impl is complete: the unique_ptr cannot delete the type the header only
// declares.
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
    // An all-white input of the real size: a net built for another input shape fails in this trial
    // pass, where the caller still gets a reason, and not at the first call to be classified.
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
    // Set only after the last check, so every early return above leaves the result false.
    result.model = std::move(model);
    return result;
}

namespace {

// The model input at one real-time scale, whatever the rate: rows of 125 / 64 kHz from 0 to
// 125 kHz upward, columns of 0.256 ms about the image's centre; each cell the mean of the pixels
// whose centres fall into it, white where the image holds nothing (above half its rate, beyond its
// ends). The training script computes the same cells.
std::vector<float> scaledTensor(const QImage& rgb, const classifier::ImageAxes& axes, int s)
{
    constexpr double rowKHz = 125.0 / 64, columnMs = 0.256;
    const int w = rgb.width(), h = rgb.height();
    std::vector<int> rowCell(static_cast<size_t>(h)), columnCell(static_cast<size_t>(w));
    std::vector<double> rowCount(static_cast<size_t>(s), 0.0), columnCount(static_cast<size_t>(s), 0.0);
    for (int y = 0; y < h; ++y) {
        const double bin = double(h - 1 - y);
        // Image row 0 is the top, and so is tensor row 0, hence both flips. With 0.9765625 kHz per
        // row and s = 64, bins 0 and 1 land in row 63, bins 2 and 3 in row 62; bins from 125 kHz
        // up come out negative and are dropped.
        const double t = double(s - 1) - std::floor(bin * axes.kHzPerRow / rowKHz);
        rowCell[size_t(y)] = t >= 0 && t < s ? int(t) : -1;
        if (rowCell[size_t(y)] >= 0)
            ++rowCount[size_t(rowCell[size_t(y)])];
    }
    for (int x = 0; x < w; ++x) {
        // Distances are taken from pixel centres to the middle of the image, which falls on the
        // left edge of column s / 2. With w = 4, 0.256 ms per column and s = 64, the pixels go to
        // columns 30, 31, 32 and 33. The floor matters left of the centre, where truncation would
        // pull -0.5 into column 32.
        const double c = std::floor((double(x) + 0.5 - double(w) / 2) * axes.msPerColumn / columnMs) + double(s / 2);
        columnCell[size_t(x)] = c >= 0 && c < s ? int(c) : -1;
        if (columnCell[size_t(x)] >= 0)
            ++columnCount[size_t(columnCell[size_t(x)])];
    }
    std::vector<double> sums(size_t(3 * s * s), 0.0);
    for (int y = 0; y < h; ++y) {
        const int t = rowCell[size_t(y)];
        if (t < 0)
            continue;
        // Reading the line as QRgb needs 32-bit pixels, which inputTensor() ensures before it
        // calls.
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const int c = columnCell[size_t(x)];
            if (c < 0)
                continue;
            // Index within one colour plane; green and blue lie s² and 2s² further on. For t = 1,
            // c = 2 and s = 64 these are 66, 4162 and 8258.
            const size_t i = size_t(t * s + c);
            sums[i] += qRed(line[x]);
            sums[size_t(s * s) + i] += qGreen(line[x]);
            sums[size_t(2 * s * s) + i] += qBlue(line[x]);
        }
    }
    std::vector<float> tensor(size_t(3 * s * s), 1.0f);
    for (int t = 0; t < s; ++t) {
        for (int c = 0; c < s; ++c) {
            // Rows and columns are assigned independently, so a cell's pixel count is the product
            // of the two. A count of zero keeps the white 1.0 and avoids dividing by zero.
            const double n = rowCount[size_t(t)] * columnCount[size_t(c)];
            if (n == 0)
                continue;
            const size_t i = size_t(t * s + c);
            for (int k = 0; k < 3; ++k)
                tensor[size_t(k * s * s) + i] = float(sums[size_t(k * s * s) + i] / n / 255.0);
        }
    }
    return tensor;
}

} // namespace

std::vector<float> ImageClassifier::inputTensor(const QImage& image)
{
    // The classifier image is opaque ARGB32 premultiplied: its colour components are read as they
    // are, without a conversion pass.
    const QImage::Format f = image.format();
    const QImage rgb = f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied
        ? image
        : image.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull())
        return std::vector<float>(size_t(3 * inputSize * inputSize), 1.0f);
    // An image that does not carry its scale is read as the program draws a call at 500 kHz.
    const auto axes = classifier::imageAxes(image).value_or(classifier::imageAxesFor(500000, 0.984375f));
    return scaledTensor(rgb, axes, inputSize);
}

void ImageClassifier::setThreadCount(int threads)
{
    // This OpenCV setting is process-wide: it applies to all models and to other OpenCV work too.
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
        // Copied out while the lock is still held, because the Mat may share memory that the net's
        // next pass overwrites.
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
    // Also catches a failed pass: forward() then returns nothing, while fromBytes() admits no
    // model without labels. The maximum below therefore has at least one value.
    if (logits.size() != size_t(m_labels.size())) {
        qWarning() << "Unable to classify image.";
        return {};
    }
    // Subtracting the largest output leaves the softmax unchanged but keeps exp() at 1 or below.
    // Outputs 1000 and 998 give 1 and 0.135, so confidences of about 0.88 and 0.12; exp(1000)
    // itself would overflow to infinity.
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
    // Stable, so labels of equal confidence stay in the order of the model's outputs.
    std::stable_sort(result.begin(), result.end(),
                     [](const Classification& a, const Classification& b) { return a.confidence > b.confidence; });
    return result;
}
