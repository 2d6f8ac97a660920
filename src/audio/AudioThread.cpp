#include "audio/AudioThread.h"

AudioThread::AudioThread(const QString& name)
    : m_context(new QObject)
{
    m_thread.setObjectName(name);
    m_thread.start(QThread::TimeCriticalPriority);
    m_context->moveToThread(&m_thread);
}

AudioThread::~AudioThread()
{
    // The stream's objects are children of the context and go with it, on their own thread.
    run([this] { delete m_context; });
    m_thread.quit();
    m_thread.wait();
}

void AudioThread::run(const std::function<void()>& work)
{
    QMetaObject::invokeMethod(m_context, work, Qt::BlockingQueuedConnection);
}
