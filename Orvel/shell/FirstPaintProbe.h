#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QWidget>

#include <cstdio>
#include <ctime>

#include <sys/resource.h>
#include <unistd.h>

// Start-up measurement (bench_startup): with ORVEL_EXIT_AT_FIRST_PAINT set, the process prints one
// line once the watched widget's window first paints a frame and flushes it, then quits:
//   first-paint <CLOCK_MONOTONIC ns> <CPU ms> <resident kB> <shared libraries mapped>
// followed by one line "library <path>" for each of those libraries.
// Header-only and free of the app's code, so the bare reference window measures itself the same way.
class FirstPaintProbe : public QObject {
public:
    static bool requested() { return qEnvironmentVariableIsSet("ORVEL_EXIT_AT_FIRST_PAINT"); }

    static qint64 residentKilobytes()
    {
        QFile statm(QStringLiteral("/proc/self/statm"));
        if (!statm.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = statm.readAll().split(' ');
        return fields.size() > 1 ? fields.at(1).toLongLong() * (::sysconf(_SC_PAGESIZE) / 1024) : -1;
    }

    // Any widget of the window counts: an opaque page over the watched one spares it its paint.
    explicit FirstPaintProbe(QWidget* watched) : m_window(watched->window()) { qApp->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            // Queued: the backing store is flushed to the window after the paint events return.
            QMetaObject::invokeMethod(this, &FirstPaintProbe::report, Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget* m_window;

    void report()
    {
        timespec now {};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        rusage usage {};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
        const QSet<QByteArray> libraries = sharedLibraries();
        std::printf("first-paint %lld %.3f %lld %lld\n", qint64(now.tv_sec) * 1000000000 + now.tv_nsec,
                    ms(usage.ru_utime) + ms(usage.ru_stime), residentKilobytes(), qint64(libraries.size()));
        for (const QByteArray& library : libraries)
            std::printf("library %s\n", library.constData());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    static QSet<QByteArray> sharedLibraries()
    {
        QSet<QByteArray> files;
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (!maps.open(QIODevice::ReadOnly))
            return files;
        for (const QByteArray& line : maps.readAll().split('\n')) {
            const qsizetype slash = line.indexOf('/');
            if (slash >= 0 && line.indexOf(".so", slash) >= 0)
                files.insert(line.mid(slash));
        }
        return files;
    }
};
