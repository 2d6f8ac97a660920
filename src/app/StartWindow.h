#pragma once
// StartWindow: the small window shown while no document is open. It is not a document; it carries
// the application menus (a Linux desktop has no menu bar without a window). Closing it quits the
// program. Owned by the application delegate; main thread.

#include <QMainWindow>

class MainMenu;

class StartWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit StartWindow(QWidget* parent = nullptr);
    MainMenu* mainMenu() const { return m_menu; }

signals:
    void closeRequested();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainMenu* m_menu = nullptr;
};
