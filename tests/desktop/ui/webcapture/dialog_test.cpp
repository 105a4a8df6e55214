// The dialog's options: what a first start shows and stores, what comes
// back at the next start, what a change stores, and when closing is refused.
#include "webcapture_fixture.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QKeyEvent>

namespace pictorum::testing {
namespace {

using DialogTest = WebCaptureTest;

TEST_F(DialogTest, FirstStartShowsTheDefaultsAndStoresThemWithTheDepthBroughtInRange)
{
    TfrmWebScrn &d = makeDialog();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Скриншот вэб-сайта"));
    EXPECT_EQ(d.size(), QSize(523, 572));
    EXPECT_EQ(d.WebSiteWidth->value(), 1280);
    EXPECT_EQ(d.WebSiteHeight->value(), 2000);
    EXPECT_FALSE(d.WebSiteHeight->isEnabled());
    EXPECT_TRUE(d.WebSiteHeightAuto->isChecked());
    EXPECT_FALSE(d.WebSiteHeightManual->isChecked());
    EXPECT_EQ(d.WebSiteHeightAutoThreshold->value(), 4000);
    EXPECT_TRUE(d.WebSiteHeightAutoThreshold->isEnabled());
    EXPECT_FALSE(d.ImageScale->isChecked());
    EXPECT_EQ(d.ImageScaleWidth->value(), 480);
    EXPECT_EQ(d.ImageScaleHeight->value(), 320);
    EXPECT_TRUE(d.ImageScaleType2->isChecked());
    EXPECT_FALSE(d.show3Dborder->isChecked());
    EXPECT_FALSE(d.showScrollBars->isChecked());
    EXPECT_TRUE(d.WebSiteURL->text().isEmpty());
    if (!qEnvironmentVariableIsEmpty("PICTORUM_LOOK_FOLDER")) {
        d.show();
        WaitFor([&] { return d.isVisible(); });
        d.grab().save(qEnvironmentVariable("PICTORUM_LOOK_FOLDER") + QStringLiteral("/dialog.png"));
    }
    for (QSpinBox *field : {d.WebSiteWidth, d.WebSiteHeight, d.WebSiteHeightAutoThreshold, d.ImageScaleWidth,
                            d.ImageScaleHeight}) {
        EXPECT_EQ(field->minimum(), 1);
        EXPECT_EQ(field->maximum(), 4000);
    }
    EXPECT_EQ(d.Log->horizontalHeaderItem(0)->text(), QStringLiteral("Время"));
    EXPECT_EQ(d.Log->horizontalHeaderItem(1)->text(), QStringLiteral("Событие"));
    EXPECT_EQ(d.Log->columnWidth(0), 150);
    EXPECT_EQ(d.SavePictureDialog->windowTitle(), QStringLiteral("Save file"));
    EXPECT_EQ(d.SavePictureDialog->nameFilters(),
              (QStringList{"JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)"}));

    const SettingsStore s = store();
    EXPECT_EQ(s.ReadString("WebSiteScreenshot", "WebSiteHeightAutoThreshold", ""), QStringLiteral("4000"));
    EXPECT_EQ(s.ReadString("WebSiteScreenshot", "WebSiteWidth", ""), QStringLiteral("1280"));
    EXPECT_EQ(s.ReadString("WebSiteScreenshot", "ImageScale", "x"), QStringLiteral("0"));
    EXPECT_TRUE(s.read(keys::WebSiteHeightAuto));
    EXPECT_FALSE(s.read(keys::WebSiteHeightManual));
    EXPECT_EQ(s.ReadString("WebSiteScreenshot", "ImageScaleType", "none"), QStringLiteral("2"));
}

TEST_F(DialogTest, TheLogShowsEachTimeWholeOnOneLine)
{
    TfrmWebScrn &d = makeDialog();
    d.show();
    ASSERT_TRUE(WaitFor([&] { return d.isVisible(); }));
    emit d.session().logRow("TEXT_WSCRN_DOWNLOADINGPAGE");
    ASSERT_EQ(d.Log->rowCount(), 1);
    const QString time = d.Log->item(0, 0)->text();
    EXPECT_FALSE(d.Log->wordWrap());
    const int needed = d.Log->fontMetrics().horizontalAdvance(time);
    EXPECT_GT(d.Log->columnWidth(0), needed) << time.toStdString();
    EXPECT_GE(d.Log->columnWidth(0), 150);
    EXPECT_EQ(d.Log->item(0, 1)->text(), QStringLiteral("Загрузка вэб-страницы..."));
}

TEST_F(DialogTest, StoredValuesComeBackInRangeAndTheLastHeightModeWins)
{
    writeIni("[WebSiteScreenshot]\nWebSiteHeightManual=1\nWebSiteHeightAuto=0\nWebSiteWidth=0\n"
             "WebSiteHeight=99999\nImageScaleType=7\nShow3DBorder=1\nImageScale=1\n");
    TfrmWebScrn &d = makeDialog();
    EXPECT_TRUE(d.WebSiteHeightManual->isChecked());
    EXPECT_TRUE(d.WebSiteHeight->isEnabled());
    EXPECT_FALSE(d.WebSiteHeightAutoThreshold->isEnabled());
    EXPECT_EQ(d.WebSiteWidth->value(), 1);
    EXPECT_EQ(d.WebSiteHeight->value(), 4000);
    EXPECT_TRUE(d.show3Dborder->isChecked());
    EXPECT_TRUE(d.ImageScale->isChecked());
    // An unknown type checks none of the three.
    EXPECT_FALSE(d.ImageScaleType1->isChecked() || d.ImageScaleType2->isChecked() || d.ImageScaleType3->isChecked());
    EXPECT_EQ(store().read(keys::WebSiteWidth), 1);
    EXPECT_EQ(store().read(keys::WebSiteHeight), 4000);
    EXPECT_EQ(store().read(keys::WebSiteImageScaleType), 7);

    // Both modes stored: the automatic one wins.
    writeIni("[WebSiteScreenshot]\nWebSiteHeightManual=1\nWebSiteHeightAuto=1\n");
    TfrmWebScrn &again = makeDialog();
    EXPECT_TRUE(again.WebSiteHeightAuto->isChecked());
    EXPECT_FALSE(store().read(keys::WebSiteHeightManual));
}

TEST_F(DialogTest, EachChangeIsStoredAtOnceAndAnEmptyFieldStoresNothing)
{
    TfrmWebScrn &d = makeDialog();
    d.show();
    d.WebSiteHeightManual->click();
    EXPECT_TRUE(store().read(keys::WebSiteHeightManual));
    EXPECT_FALSE(store().read(keys::WebSiteHeightAuto));
    EXPECT_TRUE(d.WebSiteHeight->isEnabled());
    d.ImageScaleType3->click();
    EXPECT_EQ(store().read(keys::WebSiteImageScaleType), 3);
    d.showScrollBars->click();
    EXPECT_TRUE(store().read(keys::WebSiteShowScrollBars));
    // A key press stores the state before the toggle, the toggle the new one.
    d.ImageScale->setFocus();
    store().write(keys::WebSiteImageScale, true);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(d.ImageScale, &press);
    EXPECT_FALSE(store().read(keys::WebSiteImageScale));  // the state at the press
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(d.ImageScale, &release);
    EXPECT_TRUE(d.ImageScale->isChecked());
    EXPECT_TRUE(store().read(keys::WebSiteImageScale));

    d.WebSiteWidth->setValue(800);
    EXPECT_EQ(store().read(keys::WebSiteWidth), 800);
    d.WebSiteWidth->findChild<QLineEdit *>()->clear();
    EXPECT_EQ(store().read(keys::WebSiteWidth), 800);
    d.WebSiteWidth->findChild<QLineEdit *>()->setText(QStringLiteral("1024"));
    EXPECT_EQ(store().read(keys::WebSiteWidth), 1024);
}

TEST_F(DialogTest, ClosingIsRefusedOnlyWhileTheButtonsAreDisabledAndAHangingPageIsGivenUp)
{
    server_.never(QStringLiteral("/never"));
    TfrmWebScrn &d = makeDialog();
    d.session().setLoadTimeLimit(3000);
    d.show();
    d.WebSiteURL->setText(server_.url(QStringLiteral("/never")));
    d.btnMakeWebSiteScreenshotFile->click();
    ASSERT_TRUE(WaitFor([&] { return !d.btnMakeWebSiteScreenshot->isEnabled(); }));
    EXPECT_EQ(logEvents(), QStringList{TextConstant("TEXT_WSCRN_DOWNLOADINGPAGE")});
    EXPECT_FALSE(d.close());
    d.reject();
    EXPECT_TRUE(d.isVisible());
    // The fields stay usable while the page loads.
    EXPECT_TRUE(d.WebSiteWidth->isEnabled());
    EXPECT_TRUE(d.WebSiteURL->isEnabled());

    ASSERT_TRUE(WaitFor([&] { return d.btnMakeWebSiteScreenshot->isEnabled(); }, 20s));
    EXPECT_EQ(d.session().state(), WebCaptureSession::State::Idle);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(QDir(shots_).isEmpty());
    EXPECT_TRUE(d.close());
}

} // namespace
} // namespace pictorum::testing
