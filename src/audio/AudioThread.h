#pragma once
// AudioThread: a thread with an event loop for the objects of one audio stream (a Qt sink or
// source and its device), which must live and die on it. Made and driven from the main thread.

#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

class AudioThread {
public:
    explicit AudioThread(const QString& name);
    // Runs whatever is left of the stream's clean-up, then ends the thread.
    ~AudioThread();
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // Runs `work` on the thread and waits for it.
    void run(const std::function<void()>& work);
    // The object that lives on the thread: parent and connection context of the stream's objects.
    QObject* context() const { return m_context; }

private:
    QThread m_thread;
    QObject* m_context;
};
