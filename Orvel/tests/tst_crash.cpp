/*
 * Checks what happens after a fatal signal, from the report a dying process leaves to its upload
 * at the next start. Cases that install the reporter do so in a forked child, so neither the
 * signal nor the handlers touch the test process; the parent judges by the wait status and by the
 * files in m_folder. The upload cases need no crash: they write report files by hand, build an
 * offer on the same folder and let it post to a local web server. Folder and bundle details are
 * set anew before each test row, so no case sees another's reports.
 */
#include <QtTest>

#include "crash/CrashReportOffer.h"
#include "crash/CrashReporter.h"

#include "updater/LocalWebServer.h"

#include "api/MainBundle.h"
#include "support/ScopedEnv.h"
#include "support/TestHome.h"

#include <QSignalSpy>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class Crash { nullWrite, abort, raiseFpe, raiseBus };

// Runs only in the forked child. If a raised signal comes back, the case breaks out of the switch
// and the process exits with 3, which the parent sees as an ordinary exit and not as death by
// signal.
[[noreturn]] void crash(Crash how)
{
    switch (how) {
    case Crash::nullWrite: {
        volatile quintptr address = 0; // hidden from the optimiser, so the write really faults
        *reinterpret_cast<volatile int*>(address) = 1;
        break;
    }
    case Crash::abort:
        std::abort();
    case Crash::raiseFpe:
        std::raise(SIGFPE);
        break;
    case Crash::raiseBus:
        std::raise(SIGBUS);
        break;
    }
    _exit(3); // the handler must not let the process go on
}

// A file that cannot be opened reads as empty, so the caller's check on the content fails.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Makes the folder if needed and replaces a file of the same name. A failed QVERIFY here marks the
// test as failed but returns only from this helper.
void writeReport(const QString& folder, const QString& name, const QByteArray& text)
{
    QDir().mkpath(folder);
    QFile file(folder + QLatin1Char('/') + name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// The crash reporter: a child process that installs it and dies of a fatal signal leaves a
// report; the next start offers the reports for upload when sending is on.
class TestCrash : public QObject {
    Q_OBJECT

    std::unique_ptr<testbed::TestHome> m_home;
    QString m_folder;

private Q_SLOTS:
    // Runs before every test function and every data row. The home comes first because the report
    // folder's path is built from it; the version and build set here come back as "3.1.0 (77)" in
    // the report's header.
    void init()
    {
        m_home = std::make_unique<testbed::TestHome>();
        m_folder = m_home->path() + QStringLiteral("/data/crash");
        MainBundle::setInfo({QStringLiteral("com.quenlo.orvel.direct"), QStringLiteral("3.1.0"), QStringLiteral("77")});
    }
    void cleanup()
    {
        MainBundle::reset();
        m_home.reset();
    }

    // The last two columns give the signal line expected in the report: for the first row "signal:
    // 11 SIGSEGV" on Linux.
    void fatalSignalWritesReport_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<int>("signal");
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("segmentation fault") << int(Crash::nullWrite) << SIGSEGV << QByteArray("SIGSEGV");
        QTest::newRow("abort") << int(Crash::abort) << SIGABRT << QByteArray("SIGABRT");
        QTest::newRow("raised SIGFPE") << int(Crash::raiseFpe) << SIGFPE << QByteArray("SIGFPE");
        QTest::newRow("raised SIGBUS") << int(Crash::raiseBus) << SIGBUS << QByteArray("SIGBUS");
    }
    void fatalSignalWritesReport()
    {
        QFETCH(int, how);
        QFETCH(int, signal);
        QFETCH(QByteArray, name);
        const pid_t child = fork();
        QVERIFY(child >= 0);
        // The umask of 022 would let group and others read new files and folders, so the
        // permission checks below pass only if the reporter sets tighter modes itself.
        if (child == 0) {
            ::umask(022);
            // Exit code 2 means the install failed, 3 that the process outlived its signal; the
            // parent prints the code, which tells the two apart.
            if (!CrashReporter::install(m_folder))
                _exit(2);
            crash(Crash(how));
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        // The default action still ends the process with the same signal.
        QVERIFY2(WIFSIGNALED(status), qPrintable(QStringLiteral("exit status %1").arg(WEXITSTATUS(status))));
        QCOMPARE(WTERMSIG(status), signal);

        const QStringList reports = CrashReporter::pendingReports(m_folder);
        QCOMPARE(reports.size(), 1);
        // The file name ends in the id of the process that died, so child 4242 leaves a name
        // ending in "-4242.txt".
        QVERIFY(QFileInfo(reports.first()).fileName().endsWith(QStringLiteral("-%1.txt").arg(child)));
        // The folders the reporter made are the user's alone whatever the umask.
        for (const QString& folder : {m_folder, QFileInfo(m_folder).path()})
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
        // The mask keeps the owner, group and other digits and drops Qt's separate digit for the
        // current user. Mode 0600 gives 0x6000, as expected; 0644 would give 0x6044 and fail.
        QCOMPARE(QFileInfo(reports.first()).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QByteArray report = readAll(reports.first());
        QVERIFY2(report.startsWith("Orvel crash report\nversion: 3.1.0 (77)\n"), report.constData());
        QVERIFY2(report.contains("signal: " + QByteArray::number(signal) + ' ' + name + '\n'), report.constData());
        QVERIFY(report.contains("\naddress: 0x"));
        const qsizetype trace = report.indexOf("backtrace:\n");
        QVERIFY(trace > 0);
        // The heading's own line end is counted too, so three means at least two lines after it.
        QVERIFY2(report.mid(trace).count('\n') >= 3, report.constData()); // frames follow
    }

    // Starts with two reports more than the limit. Number 0 is the oldest and each later one is a
    // second newer, so installing must drop 0 and 1 and leave crash-2-1.txt first in the list.
    void installKeepsTheNewestReports()
    {
        for (int i = 0; i < CrashReporter::maxReports + 2; ++i) {
            writeReport(m_folder, QStringLiteral("crash-%1-1.txt").arg(i), "old");
            QFile report(m_folder + QStringLiteral("/crash-%1-1.txt").arg(i));
            // setFileTime needs an open file, and ReadWrite opens it without emptying it. The
            // times are set by hand because files written in one quick loop could hardly be told
            // apart by age.
            QVERIFY(report.open(QIODevice::ReadWrite));
            QVERIFY(report.setFileTime(QDateTime::currentDateTimeUtc().addSecs(i - 100), QFileDevice::FileModificationTime));
        }
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0)
            _exit(CrashReporter::install(m_folder) ? 0 : 1);
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const QStringList reports = CrashReporter::pendingReports(m_folder);
        QCOMPARE(reports.size(), CrashReporter::maxReports);
        QVERIFY(reports.first().endsWith(QStringLiteral("/crash-2-1.txt")));
        // writeReport made this folder, not the reporter, so install must also close a folder it
        // finds. The owner keeps the execute bit, without which the files inside could not be
        // reached.
        QVERIFY(QFileInfo(m_folder).permissions().testFlag(QFileDevice::ExeOwner));
        QVERIFY(!(QFileInfo(m_folder).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup)));
    }

    // An empty expected value means the setting yields no upload target. Plain http passes for the
    // loopback address and is refused for another host.
    void uploadTarget_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("https") << QByteArray("https://crash.orvel.example/v1/") << QStringLiteral("https://crash.orvel.example/v1/");
        QTest::newRow("http on loopback") << QByteArray("http://127.0.0.1:9000/crash") << QStringLiteral("http://127.0.0.1:9000/crash");
        QTest::newRow("http elsewhere refused") << QByteArray("http://crash.orvel.example/") << QString();
        QTest::newRow("user part refused") << QByteArray("https://me@crash.orvel.example/") << QString();
        QTest::newRow("another scheme refused") << QByteArray("ftp://127.0.0.1/") << QString();
        QTest::newRow("none") << QByteArray() << QString();
    }
    void uploadTarget()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, expected);
        const testbed::ScopedEnv target("ORVEL_CRASH_REPORT_URL", setting);
        QCOMPARE(CrashReporter::uploadTarget().toString(), expected);
    }

    void nextStartOffersAndSends()
    {
        LocalWebServer collector(false);
        QVERIFY2(collector.isListening(), qPrintable(collector.error()));
        collector.setRoute("/crash", {201, "ok", {}});
        writeReport(m_folder, QStringLiteral("crash-100-1.txt"), "first report");
        writeReport(m_folder, QStringLiteral("crash-200-2.txt"), "second report");

        CrashReportOffer off(false, m_folder, collector.url(QStringLiteral("/crash")));
        QVERIFY(!off.isOffered()); // sending switched off: nothing offered, nothing sent
        // A send that is switched off returns 0 and leaves both files in place, which is why the
        // next offer can still send two.
        QCOMPARE(QCoro::waitFor(off.send()), 0);
        QCOMPARE(CrashReportOffer(true, m_folder, QUrl()).isOffered(), false); // no target

        CrashReportOffer offer(true, m_folder, collector.url(QStringLiteral("/crash")));
        QVERIFY(offer.isOffered());
        QVERIFY(!offer.preview().isEmpty());
        // The spy has to be connected before send runs, or it would miss the signal.
        QSignalSpy finished(&offer, &CrashReportOffer::finished);
        QCOMPARE(QCoro::waitFor(offer.send()), 2);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first(), (QVariantList {2, 0}));
        QList<QByteArray> bodies;
        for (const LocalWebServer::Request& request : collector.requests()) {
            QCOMPARE(request.method, QByteArray("POST"));
            bodies << request.body;
        }
        // Sorted so that this check does not depend on the order of the uploads.
        std::sort(bodies.begin(), bodies.end());
        QCOMPARE(bodies, (QList<QByteArray> {"first report", "second report"}));
        QVERIFY(CrashReporter::pendingReports(m_folder).isEmpty());
        QVERIFY(!offer.isOffered());
    }

    // "Show Details" shows the reports read when the offer was made, and the upload sends exactly
    // those texts: no file a link points to, no report that came later, no path under home.
    void uploadSendsWhatTheDetailsShow()
    {
        LocalWebServer collector(false);
        QVERIFY(collector.isListening());
        collector.setRoute("/crash", {201, "ok", {}});
        const QByteArray home = QFile::encodeName(QDir::homePath());
        writeReport(m_folder, QStringLiteral("crash-100-1.txt"),
                    "Orvel crash report\nbacktrace:\n" + home + "/src/orvel/build/Orvel/Orvel(+0x1f) [0x5561]\n");
        writeReport(m_folder, QStringLiteral("crash-200-2.txt"), "second report\n");
        QFile first(m_folder + QStringLiteral("/crash-100-1.txt"));
        QVERIFY(first.open(QIODevice::ReadWrite));
        // Sets the first report 100 seconds back, so its place before the second in the preview
        // does not hang on two nearly equal file times.
        QVERIFY(first.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-100), QFileDevice::FileModificationTime));
        writeReport(m_home->path(), QStringLiteral("secret.txt"), "private notes");
        // The link is named like a report, so only its being a link sets it apart. Its target's
        // text must not show up in the preview or the upload, and the target must survive the
        // clean-up.
        QVERIFY(QFile::link(m_home->path() + QStringLiteral("/secret.txt"), m_folder + QStringLiteral("/crash-300-3.txt")));

        CrashReportOffer offer(true, m_folder, collector.url(QStringLiteral("/crash")));
        writeReport(m_folder, QStringLiteral("crash-500-5.txt"), "written after the offer");
        const QString details = offer.preview();
        QCOMPARE(details, QStringLiteral("Orvel crash report\nbacktrace:\n~/…/Orvel(+0x1f) [0x5561]\nsecond report\n"));

        QCOMPARE(QCoro::waitFor(offer.send()), 2);
        QByteArray uploaded;
        for (const LocalWebServer::Request& request : collector.requests())
            uploaded += request.body;
        // The bodies are joined in the order they arrived, so this also fixes the upload order as
        // that of the preview.
        QCOMPARE(QString::fromUtf8(uploaded), details);
        QCOMPARE(CrashReporter::pendingReports(m_folder), QStringList {m_folder + QStringLiteral("/crash-500-5.txt")});
        QVERIFY(QFile::exists(m_home->path() + QStringLiteral("/secret.txt")));
    }

    // From the home path up to the last slash of the path, everything becomes "~/…/", even across
    // a space in a folder name. A home given with a trailing slash works the same.
    void homePathsAreCut_data()
    {
        QTest::addColumn<QString>("home");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("a module under home") << "/home/ann" << QByteArray("/home/ann/Apps/My Orvel/Orvel(+0x1) [0x2]\n")
                                             << QByteArray("~/…/Orvel(+0x1) [0x2]\n");
        QTest::newRow("right under home") << "/home/ann/" << QByteArray("/home/ann/Orvel(main+0x1)\n")
                                          << QByteArray("~/…/Orvel(main+0x1)\n");
        QTest::newRow("each line on its own") << "/home/ann" << QByteArray("/home/ann/a/x\n/home/ann/b/y\n")
                                              << QByteArray("~/…/x\n~/…/y\n");
        QTest::newRow("another user's home") << "/home/ann" << QByteArray("/home/anne/lib.so(+0x1)\n")
                                             << QByteArray("/home/anne/lib.so(+0x1)\n");
        QTest::newRow("system paths") << "/home/ann" << QByteArray("/usr/lib/libQt6Core.so.6(+0x9)\n")
                                      << QByteArray("/usr/lib/libQt6Core.so.6(+0x9)\n");
        // A home of "/" would match the start of every absolute path, so nothing is cut.
        QTest::newRow("home at the root") << "/" << QByteArray("/usr/lib/x.so\n") << QByteArray("/usr/lib/x.so\n");
        QTest::newRow("home alone at the end") << "/home/ann" << QByteArray("cwd: /home/ann") << QByteArray("cwd: ~");
        QTest::newRow("home alone on a line") << "/home/ann/" << QByteArray("/home/ann\nnext\n") << QByteArray("~\nnext\n");
        QTest::newRow("home before delimiters") << "/home/ann" << QByteArray("HOME=/home/ann:/usr '/home/ann' (/home/ann)\n")
                                                << QByteArray("HOME=~:/usr '~' (~)\n");
        // Home counts as matched only where its last name ends. A letter, dot, hyphen or
        // underscore continues the name, while a colon, quote, bracket, line end or the end of the
        // text closes it.
        QTest::newRow("longer names that start the same") << "/home/al" << QByteArray("/home/alice /home/al.old /home/al-2 /home/al_x\n")
                                                          << QByteArray("/home/alice /home/al.old /home/al-2 /home/al_x\n");
    }
    void homePathsAreCut()
    {
        QFETCH(QString, home);
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, sent);
        QCOMPARE(CrashReportOffer::withoutHomePaths(text, home), sent);
    }

    // A 500 answer counts as not sent: send returns 0 and the report stays on disk for another
    // try. Only discard then removes it, without an upload.
    void refusedUploadKeepsReports()
    {
        LocalWebServer collector(false);
        QVERIFY(collector.isListening());
        collector.setRoute("/crash", {500, "no", {}});
        writeReport(m_folder, QStringLiteral("crash-100-1.txt"), "report");
        CrashReportOffer offer(true, m_folder, collector.url(QStringLiteral("/crash")));
        QCOMPARE(QCoro::waitFor(offer.send()), 0);
        QCOMPARE(CrashReporter::pendingReports(m_folder).size(), 1);
        offer.discard();
        QVERIFY(CrashReporter::pendingReports(m_folder).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCrash)
#include "tst_crash.moc"
