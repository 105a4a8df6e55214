// Resident memory of the program idling in the tray: started with "-h",
// measured after the first tick has hidden it, summed over the process and
// all its descendants (a started web engine would show up as children).
// Needs the test desktop (DISPLAY); the program lies one folder up.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <csignal>

namespace {

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

qint64 ResidentKb(qint64 pid)
{
    qint64 kb = 0;
    for (const QByteArray &line : ReadAll(QStringLiteral("/proc/%1/status").arg(pid)).split('\n'))
        if (line.startsWith("VmRSS:"))
            kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return kb;
}

QList<qint64> ChildrenOf(qint64 pid)
{
    QList<qint64> children;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QByteArray &child : ReadAll(tasks + '/' + task + "/children").split(' '))
            if (!child.trimmed().isEmpty())
                children << child.trimmed().toLongLong();
    return children;
}

void TrayIdleResidentMemory(benchmark::State &state)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../pictorum");
    if (qEnvironmentVariableIsEmpty("DISPLAY") || !QFileInfo::exists(program)) {
        state.SkipWithError("needs the test desktop and the built program");
        return;
    }
    for (auto _ : state) {
        QTemporaryDir dir;
        const QString copy = dir.path() + QStringLiteral("/pictorum");
        QFile::copy(program, copy);
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        process.start(copy, {QStringLiteral("-h")});
        process.waitForStarted(10000);
        QThread::sleep(8);  // past the first tick, which hides the window
        qint64 total = 0;
        QList<qint64> tree{process.processId()};
        for (qsizetype i = 0; i < tree.size(); ++i) {
            total += ResidentKb(tree.at(i));
            tree += ChildrenOf(tree.at(i));
        }
        state.counters["rss_MB"] = double(total) / 1024.0;
        state.counters["processes"] = double(tree.size());
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(10000))
            process.kill();
    }
}
BENCHMARK(TrayIdleResidentMemory)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
