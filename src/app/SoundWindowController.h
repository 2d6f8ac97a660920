#pragma once
// SoundWindowController: the main window of a sound document. It holds the overview strips (in a
// horizontally scrolling area), the row of controls under them and the full menu bar, and turns a
// few keys into document commands: "+" and "-" zoom, Tab and Shift-Tab step through the calls, the
// delete keys delete the selected call. Closing it closes the document after asking about unsaved
// changes. Owned by its document; main thread.

#include <QMainWindow>
#include <QPointer>
#include <QRect>

#include <optional>

class MainMenu;
class CallInfoView;
class OverviewScrollArea;
class QZTimeAxisViewController;
class QZProtoView;
class QZTimeOverview;
class SoundOverviewPanel;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;
class SoundContainer;
class SoundDocument;

class SoundWindowController : public QMainWindow {
    Q_OBJECT
public:
    explicit SoundWindowController(SoundDocument& document);
    ~SoundWindowController() override;

    SoundDocument* document() const { return m_document; }
    // Registers the window's views with the document's models and signals (once, by the
    // document when it installs the window).
    void followDocument();
    MainMenu* mainMenu() const { return m_menu; }

    // --- The strips ------------------------------------------------------------------------------
    // The overview strips (sonagram, waveform, time axis), scrolling together.
    SoundOverviewPanel* overviewPanel() const { return m_panel; }
    QZTimeOverview* timeOverview() const { return m_timeView; }
    QZTimeAxisViewController* timeAxisController() const { return m_timeController; }
    // The call information panel: made on first use, placed at the top right corner of the
    // window's content; `destroyCallInfoView` removes it.
    CallInfoView* callInfoView() const;
    CallInfoView* makeCallInfoView();
    void placeCallInfoView();
    void destroyCallInfoView();
    // Width of the visible part of the strips, and its x in strip coordinates (points).
    double visibleStripWidth() const;
    double visibleStripOrigin() const;
    // Gives the strips the width `width` (points); a width that is not finite gives 0.
    void setStripWidth(double width);
    double stripWidth() const;
    // On the next turn of the event loop, scrolls the selection into view.
    void scrollToSelectionLater();

    // --- Layers of other subsystems over the strips -----------------------------------------------
    // Where such a layer goes: over the visible part of one strip, or over the strips together
    // (from the top of the sonagram strip, as wide as the window's content).
    enum class Strip { Sonagram, Waveform, TimeAxis, Stack };
    // The one door for drawing over the strips: `layer` becomes a child of `strip`'s visible part
    // (widget coordinates, top-left origin), shown above the strip's drawing and the layers added
    // before it; it goes with the window unless its owner deletes it first. The layer sizes and
    // places itself in its parent.
    void addStripLayer(Strip strip, QWidget* layer);
    // The selection's rectangle on `strip` in the coordinates of its layers; none without one.
    std::optional<QRectF> stripSelectionRect(Strip strip) const;
    // The screen rectangle of `strip` (its frame with the scroll bar), for a popover that opens
    // beside or under it.
    QRect stripAnchorRect(Strip strip) const;

    // --- Controls --------------------------------------------------------------------------------
    QComboBox* normalizePopup() const { return m_normalizePopup; }
    QCheckBox* delayControl() const { return m_delayControl; }
    QLabel* filetypeField() const { return m_filetypeField; }
    QComboBox* samplerateSelector() const { return m_samplerateSelector; }
    QWidget* channelSelector() const { return m_channelSelector; }
    QPushButton* channelButton(int channel) const;
    QPushButton* sonagramButton() const { return m_sonagramButton; }
    QPushButton* spectrumButton() const { return m_spectrumButton; }
    // Opens the display-settings popover above itself.
    QPushButton* settingsButton() const { return m_settingsButton; }

    void selectNormalization(int index);
    int selectedNormalization() const;
    // Fills the file type, sample rate, time expansion and channel controls from the sound.
    void fillControls(const SoundContainer& sound);
    // The sonagram and spectrum buttons ask the document whether their windows can be shown.
    void updateChildButtons();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeControls();
    // The strips' visible width changed with the window: they keep their zoom and fill it.
    void fitStripsToWindow();
    // The key rules; true when the key was a document command.
    bool handleDocumentKey(QKeyEvent* event);
    // The view of a strip (none for the stack) and the widget that frames it.
    QZProtoView* stripView(Strip strip) const;
    QWidget* stripFrame(Strip strip) const;

    QPointer<SoundDocument> m_document;
    MainMenu* m_menu = nullptr;
    bool m_loaded = false;

    SoundOverviewPanel* m_panel = nullptr;
    OverviewScrollArea* m_timeArea = nullptr;
    QZTimeOverview* m_timeView = nullptr;
    QZTimeAxisViewController* m_timeController = nullptr;
    QPointer<CallInfoView> m_callInfo;

    QComboBox* m_normalizePopup = nullptr;
    QCheckBox* m_delayControl = nullptr;
    QLabel* m_filetypeField = nullptr;
    QComboBox* m_samplerateSelector = nullptr;
    QWidget* m_channelSelector = nullptr;
    QButtonGroup* m_channelGroup = nullptr;
    QPushButton* m_sonagramButton = nullptr;
    QPushButton* m_spectrumButton = nullptr;
    QPushButton* m_settingsButton = nullptr;
};
