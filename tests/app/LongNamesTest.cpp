// A device's name keeps to its place: however long a name from the network is, or whatever
// line breaks it holds, the popover keeps its own width through the device list, a mirroring
// session, an alert and a file playing, and after Stop. The places that show the name shorten
// it with "…" on one line and hold the whole name in their tool tip. On the offscreen
// platform, with a real video file for the file screen.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextDocument>

#include "ORNXModel/renderers/ORNXRendererDevice.h"
#include "PopoverTestSupport.h"
#include "app/core/DMRManager.h"
#include "app/ui/ElidedLabel.h"
#include "app/ui/ElidingComboBox.h"
#include "app/ui/EmbeddedAlert.h"
#include "app/ui/MainViewController.h"
#include "app/ui/PlayFileVC.h"
#include "capture/MirroringEngine.h"
#include "facade/Orvantide_DevicesAndMedia.h"
#include "support/RunLoop.h"

namespace {

struct Name {
    const char* what;
    QString text;
};

QString repeated(const QString& piece, int length)
{
    QString text;
    while (text.size() < length) text += piece;
    return text.left(length);
}

const Name kNames[] = {
    {"of95characters", repeated(QStringLiteral("Living Room Television "), 95)},
    // One word longer than any line: it cannot wrap at a space.
    {"of300characters", repeated(QStringLiteral("LivingRoomTelevision"), 300)},
    {"withLineBreaks", QStringLiteral("Living\nRoom\r\nTelevision\u2028of the\rwhole family downstairs")},
};

void PrintTo(const Name& name, std::ostream* out)
{
    *out << name.what;
}

// The characters a tool tip shows (its markup read, each line break as "\n", the places where
// a long word may break left out).
QString shownToolTip(const QString& toolTip)
{
    QTextDocument document;
    if (Qt::mightBeRichText(toolTip))
        document.setHtml(toolTip);
    else
        document.setPlainText(toolTip);
    return document.toPlainText().remove(QChar(0x200B));
}

// `text` on one line, each of its line breaks a space.
QString withSpaces(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return text;
}

bool isOneLine(const QString& text)
{
    for (const QChar c : text)
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            return false;
    return true;
}

class LongNames : public popover_test::MovieSuite<Name> {
protected:
    void SetUp() override
    {
        name = GetParam().text;
        device = std::make_shared<ORNXRendererDevice>();
        device->setFriendlyName(name);
        device->setAlias(QStringLiteral("SonyTV"));
        api()->setTransportState(ORNXDeviceTransportStateStopped);
        popover = std::make_unique<MainViewController>(DMRManager::sharedInstance(),
                                                       popover_test::acceptingCommands());
        popover->showPopover();
        testing_support::runMainThreadUntilIdle();
    }
    void TearDown() override
    {
        if (HasFailure())
            popover->grab().save(testing_support::binaryDir() +
                                 QStringLiteral("/Testing/long-names-%1.png").arg(GetParam().what));
        popover->playFileView()->stopPlayingFileWithCompletionBlock({});
        PlayFileVC::waitForBackgroundWork();
        testing_support::runMainThreadUntilIdle();
        popover.reset();
        engine()->changeCurrentStateTo(MirroringEngine::MirroringEngineStateIdle);
        DMRManager::sharedInstance().setCurrentDevice(nullptr);
        DMRManager::sharedInstance().refreshSupportedDeviceListWith({});
        api()->setTransportState(ORNXDeviceTransportStateStopped);
        testing_support::runMainThreadUntilIdle();
    }

    static std::shared_ptr<Orvantide_DevicesAndMedia> api()
    {
        return Orvantide_DevicesAndMedia::sharedInstance();
    }
    static std::shared_ptr<MirroringEngine> engine() { return MirroringEngine::sharedInstance(); }

    // The popover's width once its layout has settled; every control stays inside it.
    int settledWidth() const
    {
        testing_support::runMainThreadUntilIdle();
        return popover->width();
    }
    // A one-line place shows `whole` (which holds the name) shortened with "…", on one line,
    // and its tool tip holds the whole text.
    void expectShortened(const char* where, const QString& shown, const QString& toolTip,
                         const QString& whole) const
    {
        SCOPED_TRACE(where);
        EXPECT_TRUE(isOneLine(shown)) << shown.toStdString();
        if (name.size() > 60) {
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
            EXPECT_LT(shown.size(), whole.size());
        }
        // What is shown is the text with its line breaks as spaces, in every place alike.
        for (const QString& piece : shown.split(QChar(0x2026)))
            EXPECT_TRUE(withSpaces(whole).contains(piece)) << piece.toStdString();
        if (shown.contains(QChar(0x2026))) {
            EXPECT_EQ(withSpaces(shownToolTip(toolTip)).toStdString(), withSpaces(whole).toStdString());
        }
    }
    ElidedLabel* statusLine() const
    {
        return popover->findChild<ElidedLabel*>(QStringLiteral("appStatusField"));
    }

    QString name;
    std::shared_ptr<ORNXRendererDevice> device;
    std::unique_ptr<MainViewController> popover;
};

TEST_P(LongNames, KeepThePopoverToItsOwnWidthAndAreShortenedWhereTheyAreShown)
{
    const int own = settledWidth();
    EXPECT_LE(own, 480) << "the popover's own controls";

    // The device list, with the device current.
    DMRManager::sharedInstance().refreshSupportedDeviceListWith({device});
    DMRManager::sharedInstance().setCurrentDevice(device);
    testing_support::runMainThreadUntilIdle();
    popover->refreshDevicesPopup();
    EXPECT_EQ(settledWidth(), own) << "with the device listed";
    auto* popup = qobject_cast<ElidingComboBox*>(popover->devicePopup());
    ASSERT_TRUE(popup);
    ASSERT_EQ(popup->count(), 1);
    expectShortened("the closed pop-up", popup->shownText(), popup->toolTip(), name);
    expectShortened("the pop-up's entry", popup->itemText(0), popup->itemData(0, Qt::ToolTipRole).toString(),
                    name);
    popup->showPopup();
    testing_support::runMainThreadUntilIdle();
    EXPECT_LE(popup->view()->window()->width(), own) << "the open list";
    popup->hidePopup();

    // A mirroring session on it.
    engine()->changeCurrentStateTo(MirroringEngine::MirroringEngineStateMirroring);
    testing_support::runMainThreadUntilIdle();
    popover->refreshAppStatus();
    EXPECT_EQ(settledWidth(), own) << "while mirroring";
    ASSERT_TRUE(statusLine());
    expectShortened("the status line while mirroring", statusLine()->shownText(), statusLine()->toolTip(),
                    popover->appStatusText());
    EXPECT_TRUE(statusLine()->shownText().endsWith(QStringLiteral("(00:00:00)")))
        << "the session's time stays in sight: " << statusLine()->shownText().toStdString();

    // An alert that carries the name wraps within the popover.
    popover->onMirroringEngineError({{QStringLiteral("ErrorCode"), 102}});
    testing_support::runMainThreadUntilIdle();
    ASSERT_TRUE(popover->currentAlert());
    EXPECT_EQ(settledWidth(), own) << "with an alert that names the device";
    auto* title = popover->currentAlert()->findChild<QLabel*>(QStringLiteral("alertTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString(), QStringLiteral("Failed playback at %1.").arg(name).toStdString());
    EXPECT_LE(title->mapTo(popover.get(), QPoint(title->width(), 0)).x(), own) << "the title wraps";
    engine()->changeCurrentStateTo(MirroringEngine::MirroringEngineStateIdle);
    testing_support::runMainThreadUntilIdle();
    popover->refreshMainSubviewForcingSwitch(true);
    EXPECT_EQ(settledWidth(), own) << "after the session";

    // A file playing on it, the file's name long as well.
    const QString fileName = repeated(QStringLiteral("Holiday film "), 180) + QStringLiteral(".mp4");
    const QString path = dir_->filePath(fileName);
    QFile::remove(path);
    ASSERT_TRUE(QFile::copy(dir_->filePath(QStringLiteral("movie.mp4")), path));
    PlayFileVC* files = popover->playFileView();
    popover->tabView()->setCurrentWidget(files);
    files->playFileAt(QUrl::fromLocalFile(path));
    ASSERT_TRUE(testing_support::runUntil(
        [&] { return files->isPlayingFile() || files->phase() == PlayFileVC::Phase::Refused; }, 60'000));
    ASSERT_TRUE(files->isPlayingFile()) << "the video was refused";
    popover->refreshAppStatus();
    EXPECT_EQ(settledWidth(), own) << "while a file plays";
    expectShortened("the status line while a file plays", statusLine()->shownText(), statusLine()->toolTip(),
                    popover->appStatusText());
    auto* fileNameField = files->findChild<ElidedLabel*>(QStringLiteral("fileNameField"));
    ASSERT_TRUE(fileNameField);
    EXPECT_EQ(fileNameField->text().toStdString(), fileName.toStdString());
    EXPECT_TRUE(fileNameField->shownText().contains(QChar(0x2026)));
    EXPECT_EQ(shownToolTip(fileNameField->toolTip()).toStdString(), fileName.toStdString());

    // Stop: the same width as before.
    bool stopped = false;
    popover->stopActivitiesWithCompletionBlock([&] { stopped = true; });
    ASSERT_TRUE(testing_support::runUntil([&] { return stopped; }, 30'000));
    popover->refreshAppStatus();
    EXPECT_EQ(popover->appStatusText(), QStringLiteral("Currently idle"));
    EXPECT_EQ(settledWidth(), own) << "after Stop";
}

INSTANTIATE_TEST_SUITE_P(Names, LongNames, ::testing::ValuesIn(kNames),
                         [](const ::testing::TestParamInfo<Name>& info) {
                             return std::string(info.param.what);
                         });

}  // namespace
