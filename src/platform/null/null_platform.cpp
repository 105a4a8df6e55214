#include "platform/null/null_platform.h"
#include "platform/platform.h"

namespace pictorum {

bool MemoryClipboard::hasImage()
{
    std::lock_guard lock(mutex_);
    return !image_.isNull();
}

Bitmap MemoryClipboard::image()
{
    std::lock_guard lock(mutex_);
    return image_.isNull() ? Bitmap() : image_.convertToFormat(kBitmapFormat);
}

void MemoryClipboard::clear()
{
    std::lock_guard lock(mutex_);
    image_ = Bitmap();
    text_.clear();
    own_ = false;
    ++changes_;
}

void MemoryClipboard::setText(const QString &text)
{
    std::lock_guard lock(mutex_);
    image_ = Bitmap();
    text_ = text;
    own_ = false;
    ++changes_;
}

QString MemoryClipboard::text()
{
    std::lock_guard lock(mutex_);
    return text_;
}

void MemoryClipboard::setImage(const Bitmap &image)
{
    std::lock_guard lock(mutex_);
    text_.clear();
    image_ = image;
    own_ = false;
    ++changes_;
}

void MemoryClipboard::setOwnImage(const Bitmap &image)
{
    setImage(image);
    std::lock_guard lock(mutex_);
    own_ = !image.isNull();
}

bool MemoryClipboard::holdsOwnImage()
{
    std::lock_guard lock(mutex_);
    return own_;
}

ClipboardStamp MemoryClipboard::stamp()
{
    std::lock_guard lock(mutex_);
    return {0, changes_};
}

Platform createNullPlatform()
{
    Platform platform;
    platform.screen = std::make_unique<NullScreen>();
    platform.keyboard = std::make_unique<NullKeyboard>();
    platform.clipboard = std::make_unique<MemoryClipboard>();
    platform.shell = createShell();
    platform.autostart = createAutostart();
    platform.secrets = createSecretProtector();
    platform.keyring = createKeyring();
    return platform;
}

} // namespace pictorum
