#pragma once
// ImageClassifier: one image model (ONNX, run by OpenCV DNN) with the labels of its outputs. The
// classifier image is scaled to the model's square input (block means when the size divides, as
// the training did), given as RGB 0 … 1, and the outputs turned into softmax confidences.
//
// Made once and shared; classify() may be called from any thread (one forward pass at a time).

#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <span>
#include <vector>

// A loaded model, or the reason it could not be loaded.
template <typename T>
struct ModelResult {
    std::shared_ptr<T> model;
    QString error;
    explicit operator bool() const { return bool(model); }
};

// Why model bytes and labels cannot make a model at all (empty when they might).
QString missingModelError(const QByteArray& bytes, const QStringList& labels);

struct Classification {
    QString label;
    double confidence = 0;
};

class ImageClassifier {
public:
    static constexpr int inputSize = 64;

    ~ImageClassifier();

    // Loads a model from ONNX bytes; checks that it runs on an input of inputSize² and that its
    // output has one value per label.
    static ModelResult<ImageClassifier> fromBytes(const QByteArray& onnx, const QStringList& labels);

    const QStringList& labels() const { return m_labels; }

    // All labels with their confidences, best first; empty when the image is null or the model
    // fails (with a console line).
    std::vector<Classification> classify(const QImage& image) const;

    // The model input of an image: 3 × inputSize × inputSize floats, planes R, G, B, values 0 … 1.
    static std::vector<float> inputTensor(const QImage& image);
    // Threads OpenCV may use for one forward pass (1: on the calling thread only).
    static void setThreadCount(int threads);

    // The raw outputs for an input tensor; empty on failure.
    std::vector<float> forward(std::span<const float> input) const;

private:
    struct Impl;
    ImageClassifier(std::unique_ptr<Impl> impl, QStringList labels);
    std::unique_ptr<Impl> m_impl;
    QStringList m_labels;
};
