#pragma once
// ProgressController: the small window with a spinning indicator and a message that a document
// shows as a sheet (window-modal, no title bar) while a longer command runs. The caller creates it,
// shows it and closes it when the work is done. Main thread.

#include <QDialog>

class QLabel;
class QProgressBar;

class ProgressController : public QDialog {
    Q_OBJECT
public:
    // A 300 × 50 sheet on `parent` with `message`.
    explicit ProgressController(QWidget* parent, const QString& message = QString());
    ~ProgressController() override;

    QProgressBar* progressIndicator() const { return m_progressIndicator; }
    QString message() const;

    // Closes the sheet and gives the keyboard back to the window it covered.
    void finish();
signals:
    // Esc asks the owner to cancel its work; the sheet stays until the owner finishes it, so that
    // it never vanishes while the work goes on.
    void cancelRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* m_progressIndicator = nullptr;
    QLabel* m_message = nullptr;
};
