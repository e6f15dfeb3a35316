/*
 * Confines the process to one processor and gives its main thread regular painting work, on an
 * image in memory rather than a window.
 */
#include "support/OneProcessor.h"

#include <QDir>
#include <QLinearGradient>
#include <QPainter>
#include <QThread>
#include <QThreadPool>

#include <sched.h>

namespace tirn::bench {

bool keepToOneProcessor()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // Affinity belongs to a thread, not to the process, so the existing ones are set one by one;
    // later ones inherit it from their creator.
    for (const QString& thread : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (sched_setaffinity(pid_t(thread.toInt()), sizeof(one), &one) != 0)
            return false;
    }
    // The pool took its limit when it was created, perhaps before the confinement, so it is set
    // again.
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
    return QThread::idealThreadCount() == 1;
}

RepaintLoad::RepaintLoad() : m_image(1280, 800, QImage::Format_ARGB32_Premultiplied)
{
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, [this] { paint(); });
}

void RepaintLoad::paint()
{
    QPainter painter(&m_image);
    QLinearGradient gradient(0, 0, m_image.width(), m_image.height());
    // White on odd frames and light gray on even ones, so that successive fills differ.
    gradient.setColorAt(0, (++m_frame % 2) ? Qt::white : Qt::lightGray);
    gradient.setColorAt(1, Qt::darkGray);
    painter.fillRect(m_image.rect(), gradient);
}

} // namespace tirn::bench
