#include "core/file_utils.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <array>
#include <sys/stat.h>

namespace pictorum {

namespace {

constexpr qint64 kChunk = 8192;

FileCopyError CopyError(const char *what, const QString &path)
{
    return FileCopyError(QStringLiteral("%1 %2").arg(QLatin1String(what), path).toStdString());
}

} // namespace

QString CopyFileTo(const QString &source, const QString &destination)
{
    QString target = destination;
    const QFileInfo destInfo(QFileInfo(destination).absoluteFilePath());
    if (destInfo.isDir()) {
        target = destInfo.absoluteFilePath();
        if (!target.endsWith(QLatin1Char('/')))
            target += QLatin1Char('/');
        target += QFileInfo(source).fileName();
    }

    QFile in(source);
    if (QFileInfo(source).isDir() || !in.open(QIODevice::ReadOnly))
        throw CopyError("Cannot open file", source);
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw CopyError("Cannot create file", target);

    std::array<char, kChunk> buffer;
    for (;;) {
        const qint64 got = in.read(buffer.data(), kChunk);
        if (got < 0)
            throw CopyError("Cannot read file", source);
        if (got > 0 && out.write(buffer.data(), got) != got)
            throw CopyError("Cannot write file", target);
        if (got < kChunk)
            break;
    }
    if (!out.flush())
        throw CopyError("Cannot write file", target);
    return target;
}

bool FileHasAttributes(const QString &path, FileAttributes attributes)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat linkInfo {};
    if (::lstat(native.constData(), &linkInfo) != 0)
        return false;
    struct stat info = linkInfo;
    if (S_ISLNK(linkInfo.st_mode) && ::stat(native.constData(), &info) != 0)
        return false;

    FileAttributes has = 0;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        has |= ReadOnly;
    if (QFileInfo(path).fileName().startsWith(QLatin1Char('.')))
        has |= Hidden;
    if (S_ISDIR(info.st_mode))
        has |= Directory;
    if (S_ISREG(info.st_mode) && (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0)
        has |= Executable;
    if (S_ISLNK(linkInfo.st_mode))
        has |= SymLink;
    return (has & attributes) == attributes;
}

} // namespace pictorum
