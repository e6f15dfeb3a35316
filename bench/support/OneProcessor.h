#pragma once

#include <QImage>
#include <QObject>
#include <QTimer>

namespace tirn::bench {

// Holds every thread of the process, and those it starts from now on, to the first processor,
// as on a small virtual machine; Qt's shared pool then has the one thread such a machine gives
// it. False when the process could not be held there.
bool keepToOneProcessor();

// What a window's repaint asks of the main thread while a pass runs: a large gradient fill
// every 16 ms, which Qt's raster painter splits over its shared pool and waits for.
class RepaintLoad : public QObject {
public:
    RepaintLoad();
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }

private:
    void paint();

    QImage m_image;
    QTimer m_timer;
    int m_frame = 0;
};

} // namespace tirn::bench
