#pragma once
// The settings dialog built in the test process on the real desktop, with
// a program folder of its own and the autostart entries and secret key kept
// inside it. The main window is made only by the tests that need its menu.
#include "desktop/ui/main/shell_fixture.h"

#include "ui/selection/untAppSelector.h"
#include "ui/selection/untRangeSelector.h"
#include "ui/settings/untSettings.h"
#include "ui/settings/untHotKeyField.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pictorum::testing {

// Makes a folder refuse new files, also for root (the immutable flag), and
// undoes that at the end.
class ImmutableFolder {
public:
    explicit ImmutableFolder(const QString &path) : path_(QFile::encodeName(path)) { ok_ = set(true); }
    ~ImmutableFolder()
    {
        if (ok_)
            set(false);
    }
    bool ok() const { return ok_; }

private:
    bool set(bool on)
    {
        const int fd = ::open(path_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }
    QByteArray path_;
    bool ok_ = false;
};

// Types text into a widget one key at a time, as a keyboard layout that
// has the characters would (QTest's key clicks know only ASCII).
inline void TypeText(QWidget *widget, const QString &text)
{
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

// The message box open at the moment (a modal one of this process).
inline QMessageBox *OpenMessageBox()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Closes the next message box once it shows and keeps its caption and text.
struct MessageBoxWatch {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int seen = 0;
    QTimer timer;
    MessageBoxWatch()
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            if (QMessageBox *box = OpenMessageBox()) {
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                ++seen;
                box->button(QMessageBox::Ok)->click();
            }
        });
        timer.start(20);
    }
};

class SettingsTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        if (IsSkipped())
            return;
        saveEnvironment("XDG_CONFIG_HOME", folder_ + QStringLiteral("config"));
        saveEnvironment("XDG_DATA_HOME", folder_ + QStringLiteral("data"));
    }

    void TearDown() override
    {
        settings_.reset();
        ShellTest::TearDown();
        for (const auto &[name, value] : savedEnvironment_) {
            if (value.isNull())
                qunsetenv(name.constData());
            else
                qputenv(name.constData(), value);
        }
        ApplySkin(kDefaultSkin);
    }

    void saveEnvironment(const char *name, const QString &value)
    {
        savedEnvironment_.emplace_back(QByteArray(name), qgetenv(name));
        if (!qEnvironmentVariableIsSet(name))
            savedEnvironment_.back().second = QByteArray();
        qputenv(name, QFile::encodeName(value));
    }

    // The dialog on services of its own (or those of the main window made
    // before).
    TfrmSettings &makeSettings()
    {
        settings_.reset();
        if (!main_) {
            makeDesktopPlatform();
            makeServices();
        }
        settings_ = std::make_unique<TfrmSettings>(*services_, nullptr);
        return *settings_;
    }

    template <typename T> T *control(const char *name)
    {
        T *found = settings_->findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QCheckBox *box(const char *name) { return control<QCheckBox>(name); }
    QLineEdit *edit(const char *name) { return control<QLineEdit>(name); }
    THotKeyField *hotKey(const char *name) { return control<THotKeyField>(name); }

    QString stored(const char *section, const char *key)
    {
        return store().ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<none>"));
    }

    QString autostartEntry() const { return folder_ + QStringLiteral("config/autostart/PICTORUM.desktop"); }
    QByteArray readFile(const QString &path) const
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<TfrmSettings> settings_;
    std::vector<std::pair<QByteArray, QByteArray>> savedEnvironment_;
};

} // namespace pictorum::testing
