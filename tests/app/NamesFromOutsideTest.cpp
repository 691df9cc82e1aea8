// Names that devices, files and the update feed bring in are shown as the characters they hold,
// wherever the popover shows them: markup in a name never becomes bold text, an image or a link.
// On the offscreen platform, with a real video file for the file screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolTip>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "PopoverTestSupport.h"
#include "app/core/AppDelegate.h"
#include "app/core/DMRManager.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PlainText.h"
#include "app/ui/PlayFileVC.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "support/RunLoop.h"

namespace {

std::string str(const QString& text)
{
    return text.toStdString();
}

// What a label puts on the screen: its text as it is, or what remains of it once Qt has read
// it as markup (tags gone, a link's or an image's address gone).
QString shownText(const QLabel* label)
{
    const bool rich = label->textFormat() == Qt::RichText ||
                      (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    if (!rich) return label->text();
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

struct Form {
    const char* what;
    const char* deviceName;
    const char* fileName;  // a file cannot hold '/', so no closing tags here
};

const Form kForms[] = {
    {"bold", "<b>Den</b>", "<b>Den.mp4"},
    {"image", "<img src=\"/usr/share/pixmaps/debian-logo.png\">Den", "<img src=\"logo.png\">Den.mp4"},
    {"link", "<a href=\"https://update.invalid/now\">Update now</a>", "<a href=\"#now\">Update now.mp4"},
    {"entity", "Den &lt;i&gt; &amp; Co", "Den &lt;i&gt; &amp; Co.mp4"},
    {"ampersand", "Tom & Jerry", "Tom & Jerry.mp4"},
};

class NamesFromOutside : public popover_test::MovieSuite<Form> {
protected:
    void SetUp() override
    {
        name = QString::fromUtf8(GetParam().deviceName);
        device = std::make_shared<ORNXRendererDevice>();
        device->setFriendlyName(name);
        device->setAlias(QStringLiteral("SonyTV"));
        DMRManager::sharedInstance().setCurrentDevice(device);
        api()->setTransportState(ORNXDeviceTransportStateStopped);
        popover = std::make_unique<MainViewController>(DMRManager::sharedInstance(),
                                                       popover_test::acceptingCommands());
        testing_support::runMainThreadUntilIdle();
    }
    void TearDown() override
    {
        QToolTip::hideText();
        popover->playFileView()->stopPlayingFileWithCompletionBlock({});
        PlayFileVC::waitForBackgroundWork();
        testing_support::runMainThreadUntilIdle();
        popover.reset();
        engine()->changeCurrentStateTo(MirroringEngine::MirroringEngineStateIdle);
        DMRManager::sharedInstance().setCurrentDevice(nullptr);
        api()->setTransportState(ORNXDeviceTransportStateStopped);
        testing_support::runMainThreadUntilIdle();
    }

    static std::shared_ptr<Orvantide_DevicesAndMedia> api()
    {
        return Orvantide_DevicesAndMedia::sharedInstance();
    }
    static std::shared_ptr<MirroringEngine> engine() { return MirroringEngine::sharedInstance(); }
    QLabel* label(QWidget* in, const char* objectName) const
    {
        return in ? in->findChild<QLabel*>(QLatin1String(objectName)) : nullptr;
    }
    QString alertTitle() const { return shownText(label(popover->currentAlert(), "alertTitle")); }
    QString statusLine() const { return shownText(label(popover.get(), "appStatusField")); }
    // The tray's tool tip for the status line, as Qt's tool tip window shows it.
    QString trayToolTip() const
    {
        QToolTip::showText(QPoint(20, 20),
                           PlainText::toolTip(AppDelegate::applicationName(), popover->appStatusText()));
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QTipLabel")) return shownText(qobject_cast<QLabel*>(widget));
        return QStringLiteral("(no tool tip shown)");
    }

    QString name;
    std::shared_ptr<ORNXRendererDevice> device;
    std::unique_ptr<MainViewController> popover;
};

TEST_P(NamesFromOutside, AreShownAsTheirCharactersInAlertsStatusLinesAndTheFileScreen)
{
    // The engine's playback failure names the current device.
    popover->onMirroringEngineError({{QStringLiteral("ErrorCode"), 102}});
    testing_support::runMainThreadUntilIdle();
    ASSERT_TRUE(popover->currentAlert());
    EXPECT_EQ(str(alertTitle()), str(QStringLiteral("Failed playback at %1.").arg(name)));
    const QString message = shownText(label(popover->currentAlert(), "alertMessage"));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Please try again."))) << message.toStdString();

    // A version from the update feed.
    popover->offerUpdate({name, QUrl(QStringLiteral("https://example.invalid/release"))});
    testing_support::runMainThreadUntilIdle();
    ASSERT_TRUE(popover->currentAlert());
    EXPECT_EQ(str(alertTitle()),
              str(QStringLiteral("%1 %2 is available").arg(AppDelegate::applicationName(), name)));

    // The mirroring status line, in the popover and in the tray's tool tip.
    engine()->changeCurrentStateTo(MirroringEngine::MirroringEngineStateMirroring);
    testing_support::runMainThreadUntilIdle();
    popover->refreshAppStatus();
    EXPECT_TRUE(statusLine().startsWith(QStringLiteral("Mirroring %1 (").arg(name)))
        << statusLine().toStdString();
    EXPECT_EQ(str(trayToolTip()),
              str(AppDelegate::applicationName() + QLatin1Char('\n') + popover->appStatusText()));
    engine()->changeCurrentStateTo(MirroringEngine::MirroringEngineStateIdle);
    testing_support::runMainThreadUntilIdle();

    // The file screen: the file's name, and the status line of the file on the device.
    const QString fileName = QString::fromUtf8(GetParam().fileName);
    const QString path = dir_->filePath(fileName);
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(dir_->filePath(QStringLiteral("movie.mp4")), path));
    PlayFileVC* files = popover->playFileView();
    files->playFileAt(QUrl::fromLocalFile(path));
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return files->isPlayingFile() || files->phase() == PlayFileVC::Phase::Refused; }, 60'000));
    ASSERT_TRUE(files->isPlayingFile()) << "the video was refused";
    EXPECT_EQ(str(shownText(label(files, "fileNameField"))), str(fileName));
    EXPECT_EQ(str(statusLine()), str(QStringLiteral("Playing file at %1 (00:00:00)").arg(name)));
    EXPECT_EQ(str(trayToolTip()), str(AppDelegate::applicationName() + QLatin1Char('\n') + statusLine()));
}

INSTANTIATE_TEST_SUITE_P(Forms, NamesFromOutside, ::testing::ValuesIn(kForms),
                         [](const ::testing::TestParamInfo<Form>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
