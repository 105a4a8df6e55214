#include "webengine/web_helper.h"
#include "core/install_layout.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFileInfo>
#include <QIODevice>
#include <QPointer>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pictorum {

namespace {

// Far above any viewport the dialog allows, far below what would hurt.
constexpr quint32 kLargestFrame = 1u << 30;
constexpr qsizetype kReadChunk = 1 << 16;

} // namespace

QByteArray EncodeMessage(WebMessage kind, const QVariantList &arguments)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_6_0);
    out << quint8(kind) << arguments;
    return bytes;
}

bool DecodeMessage(const QByteArray &frame, WebMessage &kind, QVariantList &arguments)
{
    QDataStream in(frame);
    in.setVersion(QDataStream::Qt_6_0);
    quint8 raw = 0;
    in >> raw >> arguments;
    kind = WebMessage(raw);
    return in.status() == QDataStream::Ok;
}

QVariantList EncodeImage(const QImage &image)
{
    if (image.isNull())
        return {0, 0, int(QImage::Format_Invalid), 0, QByteArray()};
    return {image.width(), image.height(), int(image.format()), int(image.bytesPerLine()),
            QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes())};
}

QImage DecodeImage(const QVariantList &arguments, int first)
{
    if (arguments.size() < first + 5)
        return {};
    const int width = arguments.at(first).toInt();
    const int height = arguments.at(first + 1).toInt();
    const auto format = QImage::Format(arguments.at(first + 2).toInt());
    const qsizetype stride = arguments.at(first + 3).toInt();
    const QByteArray bits = arguments.at(first + 4).toByteArray();
    if (width <= 0 || height <= 0 || format <= QImage::Format_Invalid || format >= QImage::NImageFormats)
        return {};
    QImage image(width, height, format);
    if (image.isNull() || stride < image.bytesPerLine() || bits.size() < stride * height)
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), bits.constData() + stride * y, size_t(image.bytesPerLine()));
    return image;
}

FrameChannel::FrameChannel(int fd, QObject *parent) : QObject(parent), fd_(fd)
{
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    reader_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    writer_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Write);
    writer_->setEnabled(false);
    connect(reader_.get(), &QSocketNotifier::activated, this, &FrameChannel::readable);
    connect(writer_.get(), &QSocketNotifier::activated, this, &FrameChannel::writable);
}

FrameChannel::~FrameChannel()
{
    close();
}

void FrameChannel::close()
{
    reader_.reset();
    writer_.reset();
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    in_.clear();
    out_.clear();
    written_ = 0;
}

void FrameChannel::fail()
{
    if (fd_ < 0)
        return;
    close();
    emit closed();
}

void FrameChannel::send(const QByteArray &message)
{
    if (fd_ < 0)
        return;
    char length[4];
    qToLittleEndian(quint32(message.size()), length);
    out_.append(length, 4);
    out_.append(message);
    writable();
}

void FrameChannel::writable()
{
    while (fd_ >= 0 && written_ < out_.size()) {
        const ssize_t n = ::send(fd_, out_.constData() + written_, size_t(out_.size() - written_), MSG_NOSIGNAL);
        if (n > 0) {
            written_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writer_->setEnabled(true);
            return;
        }
        fail();
        return;
    }
    if (fd_ < 0)
        return;
    out_.clear();
    written_ = 0;
    writer_->setEnabled(false);
}

void FrameChannel::readable()
{
    QPointer<FrameChannel> self(this);
    for (;;) {
        const qsizetype old = in_.size();
        // Doubling, so a large picture is not copied at every chunk.
        if (in_.capacity() < old + kReadChunk)
            in_.reserve(std::max(2 * in_.capacity(), old + kReadChunk));
        in_.resize(old + kReadChunk);
        const ssize_t n = ::recv(fd_, in_.data() + old, size_t(kReadChunk), 0);
        in_.resize(old + std::max<ssize_t>(n, 0));
        if (n == 0) {
            fail();
            return;
        }
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            fail();
            return;
        }
    }
    qsizetype start = 0;
    while (in_.size() - start >= 4) {
        const quint32 length = qFromLittleEndian<quint32>(in_.constData() + start);
        if (length > kLargestFrame) {
            fail();
            return;
        }
        if (in_.size() - start - 4 < qsizetype(length))
            break;
        const QByteArray message = in_.mid(start + 4, length);
        start += 4 + length;
        emit received(message);
        // A receiver may close or delete the channel.
        if (!self || fd_ < 0)
            return;
    }
    in_.remove(0, start);
}

QStringList WebHelperCandidates()
{
    const QString folder = QCoreApplication::applicationDirPath();
    const InstallLayout layout = InstallLayoutOf(QCoreApplication::applicationFilePath());
    if (layout.installed)
        return {layout.moduleFolder + QStringLiteral(PICTORUM_WEB_HELPER_NAME)};
    return {folder + QStringLiteral("/" PICTORUM_WEB_HELPER_NAME),
            folder + QStringLiteral("/../lib/pictorum/" PICTORUM_WEB_HELPER_NAME),
            QStringLiteral(PICTORUM_WEB_HELPER_BUILT)};
}

QString FindWebHelper()
{
    for (const QString &candidate : WebHelperCandidates()) {
        const QFileInfo info(candidate);
        if (info.isFile() && info.isExecutable())
            return candidate;
    }
    return QString();
}

} // namespace pictorum
