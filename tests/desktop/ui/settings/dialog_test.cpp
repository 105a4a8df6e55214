// The settings dialog driven in-process: its layout, the first-start
// defaults, writes at every change, the load at "закрыть", autostart, the
// snapshot folder chooser and inputs the store refuses.
#include "settings_fixture.h"

#include "platform/keytable.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

namespace pictorum::testing {
namespace {

using DialogTest = SettingsTest;

TEST_F(DialogTest, LayoutHasTheFiveTabsAndEveryCaptionOfTheTable)
{
    TfrmSettings &dialog = makeSettings();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Настройки"));
    EXPECT_EQ(dialog.size(), QSize(739, 440));
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);

    auto *tabs = control<QTabWidget>("PageControl");
    ASSERT_NE(tabs, nullptr);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i) {
        titles << tabs->tabText(i);
        EXPECT_FALSE(tabs->tabIcon(i).pixmap(32, 32).isNull()) << i;
    }
    EXPECT_EQ(titles, (QStringList{"Основные", "Захват изображения", "Загрузка на FTP", "Вэб-сервисы",
                                   "Вэб-сервер"}));
    EXPECT_EQ(tabs->iconSize(), QSize(32, 32));

    // (object, its text): check boxes, labels, buttons and groups.
    const std::pair<const char *, const char *> texts[] = {
        {"SystemGroup", "Системные параметры"},
        {"lblPath", "Папка для хранения создаваемых снимков:"},
        {"SpeedButton1", "..."},
        {"ClearClipboardOnStartup", "очищать буфер обмена при загрузке программы"},
        {"aStart", "загрузка программы вместе с Windows"},
        {"MethodsGroup", " Основные методы захвата изображения:  "},
        {"methodClipboard", "отслеживать буфер обмена на наличие в нем изображений, например сделанных "
                            "клавишей Print Screen или скопированных в графическом редакторе"},
        {"HotKeysGroup", " Горячие клавиши и параметры захвата: "},
        {"lblHotKeyDevice", "Захват с видеоустройства:"},
        {"lblHotKeyDesktop", "Захват рабочего стола:"},
        {"lblHotKeyActiveWindow", "Захват активного окна:"},
        {"lblHotKeyRange", "Захват выбранной области:"},
        {"lblHotKeySelected", "Захват выбранного окна:"},
        {"CaptureCursor", "захватывать курсор"},
        {"btnSelectRange", "выбрать область"},
        {"btnSelectApp", "выбрать окно"},
        {"FtpGroup", " Загружать изображение на FTP сервер: "},
        {"lblFtpHost", "Сервер:"},
        {"ftppassive", "пассивный режим работы"},
        {"lblFtpLogin", "Имя пользователя:"},
        {"lblFtpPassword", "Пароль:"},
        {"lblFtpPath", "Папка на сервере для хранения снимков:"},
        {"lblFtpFileFormat", "Формат файла (%n, %d):"},
        {"lblHttpPath", "HTTP путь к папке FTP сервера:"},
        {"ImageShackGroup", " Загружать на ImageShack: "},
        {"imageshack", "использовать ImageShack"},
        {"lblImageShackNote", "ImageShack - простой и быстрый способ публикации ваших изображений в сети Интернет."},
        {"KartinexGroup", " Загружать на Kartinex: "},
        {"kartinex", "использовать Kartinex"},
        {"lblKartinexNote", "Kartinex - сервис публикации изображений в сети Интернет на срок до 30 дней"},
        {"btnClose", "закрыть"},
    };
    for (const auto &[name, text] : texts) {
        QWidget *w = control<QWidget>(name);
        if (!w)
            continue;
        const char *property = qobject_cast<QGroupBox *>(w) ? "title" : "text";
        EXPECT_EQ(w->property(property).toString(), QString::fromUtf8(text)) << name;
    }
    EXPECT_EQ(edit("ftppassword")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(edit("edtPath")->isReadOnly());
    for (const char *picture : {"FtpImage", "WebServerImage"}) {
        ASSERT_NE(control<QLabel>(picture), nullptr) << picture;
        EXPECT_EQ(control<QLabel>(picture)->size(), QSize(128, 128)) << picture;
        EXPECT_FALSE(control<QLabel>(picture)->pixmap().isNull()) << picture;
    }
}

TEST_F(DialogTest, FirstStartShowsTheDefaultsOnTheDialogAndInTheFile)
{
    ASSERT_FALSE(QFile::exists(iniPath()));
    TfrmMain &main = makeMain();
    makeSettings();
    QMenu &skins = *main.skinMenu();

    const std::pair<const char *, bool> boxes[] = {
        {"methodClipboard", true}, {"ClearClipboardOnStartup", true}, {"imageshack", true},
        {"kartinex", true},        {"aStart", false},                 {"CaptureCursor", false},
        {"ftppassive", false},
    };
    for (const auto &[name, ticked] : boxes)
        EXPECT_EQ(box(name)->isChecked(), ticked) << name;
    EXPECT_EQ(edit("edtPath")->text(), folder_);
    EXPECT_EQ(edit("ftpfileformat")->text(), QStringLiteral("screenshot-%n"));
    for (const char *name : {"ftphost", "ftplogin", "ftppassword", "ftppath", "httppath"})
        EXPECT_TRUE(edit(name)->text().isEmpty()) << name;
    for (const char *name : {"HotKeyDevice", "HotKeyDesktop", "HotKeyActiveWindow", "HotKeyRange", "HotKeySelected"}) {
        EXPECT_EQ(hotKey(name)->value(), 0) << name;
        EXPECT_TRUE(hotKey(name)->keySequence().isEmpty()) << name;
    }
    EXPECT_EQ(ActiveSkin(), 1);
    ASSERT_EQ(skins.actions().size(), 5);
    EXPECT_TRUE(skins.actions().at(1)->isChecked());
    EXPECT_EQ(skins.actions().at(1)->text(), QStringLiteral("Стиль Windows Vista"));

    // Setting each box ran its handler, which wrote the box back.
    const std::tuple<const char *, const char *, const char *> written[] = {
        {"Main", "AutoStart", "0"},          {"Main", "ClearClipboardOnLoad", "1"},
        {"Methods", "ClipBoard", "1"},       {"Methods", "CaptureCursor", "0"},
        {"FTPClient", "Passive", "0"},       {"ImageShack", "Enabled", "1"},
        {"Kartinex", "Enabled", "1"},
    };
    for (const auto &[section, key, value] : written)
        EXPECT_EQ(stored(section, key), QString::fromLatin1(value)) << section << "/" << key;
    // Fields are only read: no hotkey or FTP key appears by loading.
    for (const char *key : {"Host", "FilePattern", "Password"})
        EXPECT_EQ(stored("FTPClient", key), QStringLiteral("<none>")) << key;
    EXPECT_EQ(stored("HotKeys", "Desktop"), QStringLiteral("<none>"));
    EXPECT_FALSE(QFile::exists(autostartEntry()));
}

TEST_F(DialogTest, TypingIntoAFieldWritesItsWholeTextAfterEveryKeystroke)
{
    TfrmSettings &dialog = makeSettings();
    dialog.show();
    QLineEdit *host = edit("ftphost");
    host->setFocus();
    const QString name = QStringLiteral("ftp.пример.org");
    for (int i = 0; i < name.size(); ++i) {
        TypeText(host, name.mid(i, 1));
        EXPECT_EQ(store().ReadString("FTPClient", "Host", "<none>"), name.left(i + 1)) << i;
    }
    QTest::keyClick(host, Qt::Key_Backspace);
    EXPECT_EQ(store().ReadString("FTPClient", "Host", "<none>"), name.chopped(1));

    const std::pair<const char *, const char *> fields[] = {
        {"ftplogin", "Login"}, {"ftppath", "Path"}, {"ftpfileformat", "FilePattern"}, {"httppath", "HTTPPath"}};
    for (const auto &[field, key] : fields) {
        edit(field)->clear();
        QTest::keyClicks(edit(field), QStringLiteral("v/%1").arg(QLatin1String(key)));
        EXPECT_EQ(stored("FTPClient", key), QStringLiteral("v/%1").arg(QLatin1String(key))) << key;
    }
    dialog.hide();
}

TEST_F(DialogTest, PasswordIsMaskedAndStoredProtectedAtEveryKeystroke)
{
    makeSettings();
    QLineEdit *password = edit("ftppassword");
    QTest::keyClicks(password, QStringLiteral("se"));
    EXPECT_EQ(store().ReadString("FTPClient", "Password", "") == QStringLiteral("se"), false);
    QTest::keyClicks(password, QStringLiteral("cret"));
    const QString raw = stored("FTPClient", "Password");
    EXPECT_FALSE(raw.contains(QStringLiteral("secret"))) << raw.toStdString();
    // The program's own store (with the protector) reads the password back.
    EXPECT_EQ(services().settings.ReadPassword(), QStringLiteral("secret"));
    EXPECT_NE(password->displayText(), QStringLiteral("secret"));

    // A password typed into the file by hand shows, and is protected after an edit.
    writeIni("[FTPClient]\nPassword=plain\n");
    makeSettings();
    EXPECT_EQ(edit("ftppassword")->text(), QStringLiteral("plain"));
    QTest::keyClick(edit("ftppassword"), Qt::Key_Exclam);
    EXPECT_NE(stored("FTPClient", "Password"), QStringLiteral("plain!"));
    EXPECT_EQ(services().settings.ReadPassword(), QStringLiteral("plain!"));
}

TEST_F(DialogTest, CheckBoxesWriteTheirKeyWhenClicked)
{
    makeSettings();
    const std::tuple<const char *, const char *, const char *> boxes[] = {
        {"ClearClipboardOnStartup", "Main", "ClearClipboardOnLoad"},
        {"methodClipboard", "Methods", "ClipBoard"},
        {"CaptureCursor", "Methods", "CaptureCursor"},
        {"ftppassive", "FTPClient", "Passive"},
        {"imageshack", "ImageShack", "Enabled"},
        {"kartinex", "Kartinex", "Enabled"},
    };
    for (const auto &[name, section, key] : boxes) {
        QCheckBox *b = box(name);
        const bool before = b->isChecked();
        QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(8, b->height() / 2));
        EXPECT_NE(b->isChecked(), before) << name;
        EXPECT_EQ(stored(section, key), before ? QStringLiteral("0") : QStringLiteral("1")) << name;
    }
    // The long caption wraps; a click on its second line still toggles the box.
    QCheckBox *methods = box("methodClipboard");
    const bool before = methods->isChecked();
    QTest::mouseClick(methods, Qt::LeftButton, {}, QPoint(methods->width() / 2, methods->height() - 3));
    EXPECT_NE(methods->isChecked(), before);
}

TEST_F(DialogTest, AnyKeyDownOnACheckBoxWritesItsStateAgain)
{
    makeSettings();
    const std::tuple<const char *, const char *, const char *> boxes[] = {
        {"ClearClipboardOnStartup", "Main", "ClearClipboardOnLoad"},
        {"methodClipboard", "Methods", "ClipBoard"},
        {"CaptureCursor", "Methods", "CaptureCursor"},
        {"ftppassive", "FTPClient", "Passive"},
        {"imageshack", "ImageShack", "Enabled"},
        {"kartinex", "Kartinex", "Enabled"},
    };
    for (const auto &[name, section, key] : boxes) {
        QCheckBox *b = box(name);
        const QString shown = b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        // The file says otherwise (edited by hand); a key that does not
        // toggle the box writes what it shows.
        writeIni(QStringLiteral("[%1]\n%2=%3\n").arg(section, key, shown == "1" ? "0" : "1").toUtf8());
        ASSERT_NE(stored(section, key), shown) << name;
        QTest::keyClick(b, Qt::Key_A);
        EXPECT_EQ(b->isChecked(), shown == "1") << name;
        EXPECT_EQ(stored(section, key), shown) << name;
    }
}

TEST_F(DialogTest, CloseAfterTheFileWasEditedByHandShowsTheFilesValues)
{
    TfrmSettings &dialog = makeSettings();
    dialog.show();
    QTest::keyClicks(edit("ftphost"), QStringLiteral("typed.example"));
    writeIni(QStringLiteral("[FTPClient]\nHost=hand.example\nLogin=anna\nPassive=1\n"
                            "[Methods]\nCaptureCursor=1\nClipBoard=0\n"
                            "[HotKeys]\nRange=%1\n[Main]\nTempFolder=/srv/shots/\n")
                 .arg(0x6070)
                 .toUtf8());
    control<QPushButton>("btnClose")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit("ftphost")->text(), QStringLiteral("hand.example"));
    EXPECT_EQ(edit("ftplogin")->text(), QStringLiteral("anna"));
    EXPECT_TRUE(box("ftppassive")->isChecked());
    EXPECT_TRUE(box("CaptureCursor")->isChecked());
    EXPECT_FALSE(box("methodClipboard")->isChecked());
    EXPECT_EQ(hotKey("HotKeyRange")->value(), 0x6070);
    EXPECT_EQ(edit("edtPath")->text(), QStringLiteral("/srv/shots/"));
    // Escape closes the same way.
    dialog.show();
    writeIni("[FTPClient]\nHost=again.example\n");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(edit("ftphost")->text(), QStringLiteral("again.example"));
}

// ---- autostart ------------------------------------------------------------

TEST_F(DialogTest, AutostartEntryFollowsTheBox)
{
    makeSettings();
    QCheckBox *start = box("aStart");
    start->click();
    EXPECT_EQ(stored("Main", "AutoStart"), QStringLiteral("1"));
    const QByteArray entry = readFile(autostartEntry());
    EXPECT_TRUE(entry.contains("Exec=\"" + QFile::encodeName(executable_) + "\" -h\n")) << entry.constData();

    // Every load brings the entry into line: a removed entry comes back.
    QFile::remove(autostartEntry());
    makeSettings();
    EXPECT_TRUE(box("aStart")->isChecked());
    EXPECT_TRUE(QFile::exists(autostartEntry()));

    box("aStart")->click();
    EXPECT_EQ(stored("Main", "AutoStart"), QStringLiteral("0"));
    EXPECT_FALSE(QFile::exists(autostartEntry()));
}

TEST_F(DialogTest, AutostartEntryOfAnotherInstallationIsLeftAlone)
{
    QDir().mkpath(folder_ + QStringLiteral("config/autostart"));
    const QByteArray other = "[Desktop Entry]\nType=Application\nExec=\"/opt/other/pictorum\" -h\n";
    {
        QFile f(autostartEntry());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(other);
    }
    writeIni("[Main]\nAutoStart=1\n");
    makeSettings();
    EXPECT_TRUE(box("aStart")->isChecked());
    EXPECT_EQ(readFile(autostartEntry()), other);
}

TEST_F(DialogTest, AutostartFailureIsSilentAndTheBoxStaysTicked)
{
    // The autostart folder's place is taken by a file.
    QDir().mkpath(folder_ + QStringLiteral("config"));
    {
        QFile blocker(folder_ + QStringLiteral("config/autostart"));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    makeSettings();
    box("aStart")->click();
    EXPECT_TRUE(box("aStart")->isChecked());
    EXPECT_EQ(stored("Main", "AutoStart"), QStringLiteral("1"));
    EXPECT_FALSE(QFile::exists(autostartEntry()));
}

// ---- the snapshot folder --------------------------------------------------

// Answers the folder dialog once it shows: chooses path, or cancels when empty.
void AnswerFolderDialog(QFileDialog &dialog, const QString &path, QString *presetName)
{
    QTimer::singleShot(0, &dialog, [&dialog, path, presetName] {
        WaitFor([&] { return dialog.isVisible(); }, 10s);
        if (presetName)
            *presetName = dialog.selectedFiles().value(0);
        if (path.isEmpty()) {
            dialog.reject();
            return;
        }
        dialog.selectFile(path);
        static_cast<QDialog &>(dialog).accept();
    });
}

TEST_F(DialogTest, ChosenFileNamesTheSnapshotFolderWithItsTrailingSeparator)
{
    TfrmSettings &dialog = makeSettings();
    QDir().mkpath(folder_ + QStringLiteral("Shots"));
    QFileDialog &chooser = dialog.folderDialog();
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Выбрать папку"));
    EXPECT_EQ(chooser.nameFilters(), QStringList{"All files (*)"});
    EXPECT_TRUE(chooser.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(chooser.acceptMode(), QFileDialog::AcceptSave);

    QString preset;
    AnswerFolderDialog(chooser, folder_ + QStringLiteral("Shots/изображения"), &preset);
    control<QToolButton>("SpeedButton1")->click();
    EXPECT_TRUE(preset.endsWith(QStringLiteral("/изображения"))) << preset.toStdString();
    EXPECT_EQ(stored("Main", "TempFolder"), folder_ + QStringLiteral("Shots/"));
    EXPECT_EQ(edit("edtPath")->text(), folder_ + QStringLiteral("Shots/"));
    EXPECT_FALSE(QFile::exists(folder_ + QStringLiteral("Shots/изображения")));

    // An existing file picked in a folder is neither replaced nor asked about.
    QDir().mkpath(folder_ + QStringLiteral("Other"));
    {
        QFile existing(folder_ + QStringLiteral("Other/0.jpg"));
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
    }
    AnswerFolderDialog(chooser, folder_ + QStringLiteral("Other/0.jpg"), nullptr);
    control<QToolButton>("SpeedButton1")->click();
    EXPECT_EQ(stored("Main", "TempFolder"), folder_ + QStringLiteral("Other/"));
    EXPECT_EQ(readFile(folder_ + QStringLiteral("Other/0.jpg")), QByteArray("keep"));

    // Cancelling changes nothing.
    AnswerFolderDialog(chooser, QString(), nullptr);
    control<QToolButton>("SpeedButton1")->click();
    EXPECT_EQ(stored("Main", "TempFolder"), folder_ + QStringLiteral("Other/"));
}

TEST_F(DialogTest, FolderChooserFollowsTheLanguage)
{
    installEnglish();
    TfrmMain &main = makeMain();
    TfrmSettings &dialog = makeSettings();
    main.LanguageMenuItemClick(1);
    EXPECT_EQ(dialog.folderDialog().windowTitle(), TextConstant("SP_SDIALOG_TITLE"));
    EXPECT_NE(dialog.folderDialog().windowTitle(), QStringLiteral("Выбрать папку"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Settings"));
    main.LanguageMenuItemClick(0);
    EXPECT_EQ(dialog.folderDialog().windowTitle(), QStringLiteral("Выбрать папку"));
    EXPECT_EQ(main.skinMenu()->actions().size(), 5);
}

// ---- inputs the store refuses ---------------------------------------------

TEST_F(DialogTest, RefusedWritesLeaveTheDialogUsableShowingWhatTheFileHolds)
{
    writeIni("[FTPClient]\nHost=kept.example\n[Methods]\nCaptureCursor=0\n[HotKeys]\nDesktop=49220\n");
    TfrmSettings &dialog = makeSettings();
    dialog.show();
    ImmutableFolder readOnly(folder_);
    if (!readOnly.ok())
        GTEST_SKIP() << "the file system cannot make the folder immutable";

    QTest::keyClicks(edit("ftphost"), QStringLiteral("xyz"));
    EXPECT_EQ(edit("ftphost")->text(), QStringLiteral("kept.example"));
    box("CaptureCursor")->click();
    EXPECT_FALSE(box("CaptureCursor")->isChecked());
    hotKey("HotKeyDesktop")->setFocus();
    QTest::keyClick(hotKey("HotKeyDesktop"), Qt::Key_Backspace);
    EXPECT_EQ(hotKey("HotKeyDesktop")->value(), 49220);
    box("aStart")->click();
    EXPECT_FALSE(box("aStart")->isChecked());
    EXPECT_FALSE(QFile::exists(autostartEntry()));

    // A load on the refusing file still sets every control from it.
    control<QPushButton>("btnClose")->click();
    EXPECT_EQ(edit("ftphost")->text(), QStringLiteral("kept.example"));
    EXPECT_EQ(hotKey("HotKeyDesktop")->value(), 49220);
    EXPECT_TRUE(box("methodClipboard")->isChecked());
    EXPECT_EQ(store().ReadString("FTPClient", "Host", ""), QStringLiteral("kept.example"));
}

TEST_F(DialogTest, SpinBoxBinderKeepsTheKeysRangeAndRefusesLetters)
{
    makeSettings();
    writeIni("[WebServer]\nPort=70000\n");
    QSpinBox port;
    SettingsBinder binder(services().settings);
    binder.add(&port, keys::WebServerPort);
    EXPECT_EQ(port.minimum(), 1);
    EXPECT_EQ(port.maximum(), 65535);
    binder.load(&port);
    EXPECT_EQ(port.value(), 65535);
    EXPECT_EQ(stored("WebServer", "Port"), QStringLiteral("65535")) << "brought into range and stored back";

    QObject::connect(&port, &QSpinBox::valueChanged, [&] { binder.write(&port); });
    port.selectAll();
    QTest::keyClicks(&port, QStringLiteral("abc"));
    EXPECT_EQ(stored("WebServer", "Port"), QStringLiteral("65535"));
    port.selectAll();
    QTest::keyClicks(&port, QStringLiteral("8081"));
    EXPECT_EQ(stored("WebServer", "Port"), QStringLiteral("8081"));
    QTest::keyClicks(&port, QStringLiteral("9"));  // 80819 is out of range: refused by the field
    EXPECT_EQ(port.value(), 8081);
    EXPECT_EQ(stored("WebServer", "Port"), QStringLiteral("8081"));
}

TEST_F(DialogTest, FolderThatIsAFileIsNotStored)
{
    writeIni(QStringLiteral("[Main]\nTempFolder=%1\n").arg(folder_).toUtf8());
    TfrmSettings &dialog = makeSettings();
    {
        QFile file(folder_ + QStringLiteral("notes.txt"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QFileDialog &chooser = dialog.folderDialog();
    QTimer::singleShot(0, &chooser, [&chooser, this] {
        WaitFor([&] { return chooser.isVisible(); }, 10s);
        // What a typed name in the dialog's field can give: a file as the folder part.
        chooser.selectFile(folder_ + QStringLiteral("notes.txt/изображения"));
        static_cast<QDialog &>(chooser).done(QDialog::Accepted);
    });
    control<QToolButton>("SpeedButton1")->click();
    EXPECT_EQ(stored("Main", "TempFolder"), folder_);
    EXPECT_EQ(edit("edtPath")->text(), folder_);
}

} // namespace
} // namespace pictorum::testing

namespace pictorum::testing {
namespace {

TEST_F(DialogTest, SelectWindowButtonOpensTheApplicationSelectorModally)
{
    makeSettings();
    TfrmRangeSelector range(services());
    TfrmAppSelector app(services());
    settings_->setSelectors({&range, &app});
    bool shownModally = false;
    QTimer::singleShot(0, &app, [&] {
        shownModally = WaitFor([&] { return app.isVisible() && app.isModal(); }, 10s);
        app.reject();
    });
    control<QPushButton>("btnSelectApp")->click();
    EXPECT_TRUE(shownModally);
    EXPECT_FALSE(app.isVisible());
}

} // namespace
} // namespace pictorum::testing
