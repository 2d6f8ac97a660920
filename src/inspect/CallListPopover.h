#pragma once
// CallListPopover: the call list as a popup beside the sound window's sonagram strip, with a
// "Detach" button that turns it into a tool window of its own. The document keeps one and deletes
// it when it closes (which closes a detached list with it). Main thread.

#include <QRect>
#include <QWidget>

class CallListController;
class SettingsStore;
class SoundDocumentModels;
class QPushButton;

class CallListPopover : public QWidget {
    Q_OBJECT
public:
    CallListPopover(SoundDocumentModels* source, SettingsStore* settings, QWidget* parent = nullptr);

    CallListController* controller() const { return m_controller; }
    bool isDetached() const { return m_detached; }
    // Shows the list as a popup beside `anchor` (screen coordinates; right of it when there is
    // room, else left, always on the screen) and reloads the calls. A detached list, or one without an anchor (an empty
    // rectangle), is only shown and raised.
    void showBeside(const QRect& anchor);
    void detach();

protected:
    bool event(QEvent* event) override;

private:
    CallListController* m_controller = nullptr;
    QPushButton* m_detachButton = nullptr;
    bool m_detached = false;
};
