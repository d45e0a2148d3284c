// The window on Qt's offscreen platform, over real league folders.
#include "league/league_folder.h"
#include "test_support.h"
#include "ui/main_window_qt.h"

#include <QAccessible>
#include <QApplication>
#include <QCloseEvent>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace LeagueFolder;
using namespace TestSupport;

namespace {

// Bytes that stand for manager mode being on. A league made with them starts in the "on" state,
// and a side file that holds exactly them goes with a league made without them.
constexpr ModeBytes Mode{0x4D, 0x01, 0x00, 0xFF, 0x7E};

// Both the window title and the button caption: TurnOff is shown when the league has manager mode
// on, TurnOn when it is off.
const QString TurnOff = QStringLiteral("Turn Off Manager Mode?");
const QString TurnOn = QStringLiteral("Turn On Manager Mode?");
// Upper label for both league states. It is written out here so that any change to the window's
// wording makes these tests fail.
const QString Instructions = QStringLiteral(
    "Before clicking the button below, you should exit QORM if it is running. Next, after this "
    "utility exits, you may then restart QORM. You should run this program again after you finish "
    "making edits in QORM, BEFORE continuing to play games.");
// Lower label, shown only while manager mode is on. Every other state leaves it empty.
const QString BackUpFirst = QStringLiteral("You might want to back up your league first before "
                                           "using this program just in case something goes wrong.");
// Upper label when no usable League.dat is found. The title is then "file not found" and the
// caption "Exit".
const QString CantFind = QStringLiteral("Can't find the league.dat file. You MUST run this program "
                                        "from within the league folder or it won't work.");
// Upper label after a switch off. After either switch the lower label is cleared and the caption
// becomes "Exit".
const QString FinishedOff = QStringLiteral("Finished! Now you can exit and go make those edits.");
const QString FinishedOn =
    QStringLiteral("Finished! Now you can restart QORM and continue playing in manager mode.");

// The folder layouts that Prepare builds in the current directory before a window is made. Each
// test row starts from the fresh folder that init creates.
enum class Folder {
    Empty,
    SideFileOnly,
    League,
    LeagueAndSideFile,
    LeagueAndEmptySideFile,
    DownloadedLeague, // a League.dat in the folder KDE's file manager downloads a network file to
};
// How a test ends the program: a click on "Exit", Return or Escape sent to the focused widget, or
// a close of the window.
enum class Ending { Exit, Return, Close, Escape };

void Prepare(Folder folder)
{
    // The side file is built from Mode, so it and a league made with Mode agree byte for byte.
    const Bytes side(Mode.begin(), Mode.end());
    switch (folder) {
    case Folder::Empty:
        break;
    case Folder::SideFileOnly:
        WriteFile(ModeBytesFileName, side);
        break;
    case Folder::League:
        // The mode bytes sit in the league and there is no side file, so the window finds manager
        // mode on.
        WriteFile(LeagueFileName, MakeLeague(2000, Mode));
        break;
    case Folder::LeagueAndSideFile:
        // A league made without the mode bytes, plus a side file that holds them: manager mode
        // off, and the side file has what a switch on writes back.
        WriteFile(LeagueFileName, MakeLeague(2000, {}));
        WriteFile(ModeBytesFileName, side);
        break;
    case Folder::LeagueAndEmptySideFile:
        // An empty side file still counts as manager mode off, as the "empty side file" row
        // expects.
        WriteFile(LeagueFileName, MakeLeague(2000, {}));
        WriteFile(ModeBytesFileName, {});
        break;
    case Folder::DownloadedLeague:
        // The league is placed under the nested download path, and the working directory moves
        // there so the window looks in that folder. The matching row expects the window to refuse
        // it.
        std::filesystem::create_directories(".cache/kioexec/krun/4242_0");
        std::filesystem::current_path(".cache/kioexec/krun/4242_0");
        WriteFile(LeagueFileName, MakeLeague(2000, Mode));
        break;
    }
}

// The four texts a test compares: window title, upper label, lower label and button caption.
struct Texts {
    QString title, top, bottom, caption;
};

Texts TextsOf(const frmZarbo& form)
{
    // Read straight from the widgets, so each value is what the window shows at that moment.
    return {form.window.windowTitle(), form.lblTop->text(), form.lblBottom->text(),
            form.cmdZarbo->text()};
}

// On a mismatch, QCOMPARE returns from this helper only. The calling test records the failure and
// goes on running.
void CompareTexts(const Texts& actual, const Texts& expected)
{
    QCOMPARE(actual.title, expected.title);
    QCOMPARE(actual.top, expected.top);
    QCOMPARE(actual.bottom, expected.bottom);
    QCOMPARE(actual.caption, expected.caption);
}

// Runs the application's event loop with `action` queued in it; returns the loop's exit status.
int RunEventLoopWith(const std::function<void()>& action)
{
    // A zero-delay shot runs `action` once exec has started. Anything in it that ends the
    // application makes exec return that status.
    QTimer::singleShot(0, action);
    // A hung loop fails the test instead of hanging it.
    QTimer::singleShot(10000, [] { QCoreApplication::exit(99); });
    // Returns 99 only if the guard fired, meaning nothing ended the loop within 10 seconds.
    return QCoreApplication::exec();
}

} // namespace

// Registers the enums as metatypes, so that QTest::addColumn and QFETCH can carry them.
Q_DECLARE_METATYPE(Folder)
Q_DECLARE_METATYPE(Ending)

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    // Held in an optional so that init can make a fresh folder before each test function, once per
    // data row, and cleanup can remove it afterwards.
    std::optional<ScopedLeagueFolder> folder_;

private slots:
    void init() { folder_.emplace(); }
    void cleanup() { folder_.reset(); }

    // An error of any kind thrown before the event loop runs, as one from the load step would be,
    // is shown in the box and ends the program with status 1; the window never opens.
    void errorBeforeTheEventLoopEndsTheProgramAfterTheBox_data()
    {
        // `kind` picks which error the driver program throws. `box` is the only "box: " line it
        // should print.
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("box");
        QTest::newRow("system error")
            << "system"
            << "box: Error 28: Could not write \"League.dat\": No space left on device";
        QTest::newRow("standard exception") << "standard"
                                            << "box: Error 0: Something broke";
        QTest::newRow("anything else") << "other"
                                       << "box: Error 0: Unexpected error";
    }

    void errorBeforeTheEventLoopEndsTheProgramAfterTheBox()
    {
        QFETCH(QString, kind);
        QFETCH(QString, box);
        QProcess program;
        // The driver runs as its own process because the error ends the program with status 1,
        // which would otherwise end this test run as well.
        program.start(QStringLiteral(ERROR_REPORT_DRIVER_PATH), {kind});
        // Waits up to 20 seconds. A timeout makes waitForFinished return false and fails the test.
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        // Standard error may hold other lines, such as Qt warnings. Only "box: " lines are kept,
        // and exactly one must remain, so a missing or second box fails.
        QStringList boxes = QString::fromUtf8(program.readAllStandardError()).split('\n');
        boxes.removeIf([](const QString& line) { return !line.startsWith("box: "); });
        QCOMPARE(boxes, QStringList{box});
        // Nothing at all may reach standard output.
        QCOMPARE(program.readAllStandardOutput(), QByteArray());
    }

    void showsTheTextsOfTheStateFound_data()
    {
        QTest::addColumn<Folder>("folder");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("top");
        QTest::addColumn<QString>("bottom");
        QTest::addColumn<QString>("caption");
        QTest::newRow("no league") << Folder::Empty << "file not found" << CantFind << ""
                                   << "Exit";
        QTest::newRow("side file without league")
            << Folder::SideFileOnly << "file not found" << CantFind << ""
            << "Exit";
        QTest::newRow("manager mode on")
            << Folder::League << TurnOff << Instructions << BackUpFirst << TurnOff;
        QTest::newRow("manager mode off")
            << Folder::LeagueAndSideFile << TurnOn << Instructions << "" << TurnOn;
        QTest::newRow("empty side file")
            << Folder::LeagueAndEmptySideFile << TurnOn << Instructions << "" << TurnOn;
        QTest::newRow("league downloaded by the file manager")
            << Folder::DownloadedLeague << "file not found" << CantFind
            << "This League.dat is a download from a network place, not the league itself. Mount "
               "the share, or copy the league here first."
            << "Exit";
    }

    void showsTheTextsOfTheStateFound()
    {
        QFETCH(Folder, folder);
        QFETCH(QString, title);
        QFETCH(QString, top);
        QFETCH(QString, bottom);
        QFETCH(QString, caption);
        Prepare(folder);
        // FolderEntries gives file names only. Comparing them before and after shows that making
        // the window creates and deletes nothing.
        const auto entries = FolderEntries();

        // The window is made but never shown; every text is set when it is created.
        const auto form = CreateMainWindow();

        CompareTexts(TextsOf(*form), {title, top, bottom, caption});
        QCOMPARE(FolderEntries(), entries);
    }

    void clickSwitchesAndShowsTheFinishedText_data()
    {
        QTest::addColumn<bool>("switchOff");
        QTest::newRow("off") << true;
        QTest::newRow("on") << false;
    }

    void clickSwitchesAndShowsTheFinishedText()
    {
        QFETCH(bool, switchOff);
        // Both directions use 3000-byte leagues. Switching off yields the league without the mode
        // bytes plus the side file; switching on yields the reverse and removes the side file.
        const Bytes withMode = MakeLeague(3000, Mode);
        const Bytes withoutMode = MakeLeague(3000, {});
        const Bytes side(Mode.begin(), Mode.end());
        WriteFile(LeagueFileName, switchOff ? withMode : withoutMode);
        if (!switchOff)
            WriteFile(ModeBytesFileName, side);
        const auto form = CreateMainWindow();
        const QString title = form->window.windowTitle();

        // The click returns only after the switch has finished, so the texts and files can be
        // checked right away.
        QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);

        CompareTexts(TextsOf(*form), {title, switchOff ? FinishedOff : FinishedOn, "", "Exit"});
        QCOMPARE(ReadFile(LeagueFileName), switchOff ? withoutMode : withMode);
        QCOMPARE(ReadFile(ModeBytesFileName), switchOff ? std::optional(side) : std::nullopt);
        // In both directions the backup holds the league exactly as it was before the switch.
        QCOMPARE(ReadFile(BackupFileName), switchOff ? withMode : withoutMode);
        // No override cursor may be left behind once the switch is over.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // While the switch runs, a close of the window and a key meant for it are dropped: the window
    // stays, the switch finishes, and the key does not reach "Exit".
    void closeAndKeysDuringTheSwitchAreDropped()
    {
        WriteFile(LeagueFileName, MakeLeague(3000, Mode));
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        QVERIFY(QTest::qWaitForWindowExposed(&form->window));
        // This shot runs while the click below is still inside the switch, which only happens if
        // the switch processes events meanwhile. A failed QVERIFY here leaves the lambda only.
        QTimer::singleShot(0, [&] {
            QVERIFY(form->steps.switching);
            // Through its platform window, as the window manager's close does, and to the widget
            // itself.
            form->window.close();
            // A close event sent straight to the widget, in addition to close() above, so both
            // paths are covered.
            QCloseEvent close;
            QCoreApplication::sendEvent(&form->window, &close);
            // Once the caption reads "Exit", this Space would click it and end the program. The
            // checks below show it was dropped.
            QTest::keyClick(form->cmdZarbo, Qt::Key_Space);
        });

        QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);

        QVERIFY(form->window.isVisible());
        QCOMPARE(form->lblTop->text(), FinishedOff);
        QCOMPARE(form->cmdZarbo->text(), QStringLiteral("Exit"));
        QVERIFY(ReadFile(ModeBytesFileName).has_value());
    }

    void exitAndCloseEndTheProgram_data()
    {
        QTest::addColumn<Folder>("folder");
        QTest::addColumn<int>("switchesFirst");
        QTest::addColumn<Ending>("ending");
        // `switchesFirst` is used as a flag: 1 runs one switch before the ending.
        QTest::newRow("Exit with no league") << Folder::SideFileOnly << 0 << Ending::Exit;
        QTest::newRow("Exit after a switch") << Folder::League << 1 << Ending::Exit;
        QTest::newRow("Return after a switch") << Folder::LeagueAndSideFile << 1 << Ending::Return;
        QTest::newRow("close before a switch") << Folder::League << 0 << Ending::Close;
        QTest::newRow("close with no league") << Folder::Empty << 0 << Ending::Close;
        QTest::newRow("close after a switch") << Folder::LeagueAndSideFile << 1 << Ending::Close;
        QTest::newRow("Escape before a switch") << Folder::LeagueAndSideFile << 0 << Ending::Escape;
        QTest::newRow("Escape with no league") << Folder::SideFileOnly << 0 << Ending::Escape;
        QTest::newRow("Escape after a switch") << Folder::League << 1 << Ending::Escape;
    }

    void exitAndCloseEndTheProgram()
    {
        QFETCH(Folder, folder);
        QFETCH(int, switchesFirst);
        QFETCH(Ending, ending);
        Prepare(folder);
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        QVERIFY(QTest::qWaitForWindowActive(&form->window)); // keys go to the focus
        if (switchesFirst) {
            QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);
            QTest::qWait(QApplication::doubleClickInterval() + 50); // the player reads "Finished!"
        }
        // Taken after any switch, so the ending itself must change no text, no folder entry and no
        // league byte.
        const Texts before = TextsOf(*form);
        const auto entries = FolderEntries();
        const auto league = ReadFile(LeagueFileName);

        // The ending runs inside the loop, so the program's quit ends exec with its own status.
        const int status = RunEventLoopWith([&] {
            switch (ending) {
            case Ending::Exit:
                QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);
                break;
            case Ending::Return: // to the widget that has the focus, the upper label by now
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                break;
            case Ending::Close:
                form->window.close();
                break;
            case Ending::Escape:
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                break;
            }
        });

        // 0 is the program's own status, not the guard's 99.
        QCOMPARE(status, 0);
        CompareTexts(TextsOf(*form), before);
        QCOMPARE(FolderEntries(), entries);
        QCOMPARE(ReadFile(LeagueFileName), league);
    }

    void secondClickOrHeldKeyDoesNotEndTheProgramAtOnce_data()
    {
        QTest::addColumn<bool>("byHeldReturn");
        QTest::newRow("double-click") << false;
        QTest::newRow("held Return") << true;
    }

    // The second click of a double-click lands on "Exit"; a held Return repeats after the
    // double-click time. Neither may end the program before the player has seen "Finished!"; a
    // later click does.
    void secondClickOrHeldKeyDoesNotEndTheProgramAtOnce()
    {
        QFETCH(bool, byHeldReturn);
        WriteFile(LeagueFileName, MakeLeague(2000, Mode));
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        const int doubleClick = QApplication::doubleClickInterval();
        std::optional<Texts> seenLater;

        const int status = RunEventLoopWith([&] {
            if (byHeldReturn) {
                // The press alone runs the switch. No release follows, as when the key is held
                // down.
                QTest::keyPress(form->cmdZarbo, Qt::Key_Return);
                QTimer::singleShot(doubleClick + 100, [&] {
                    for (int repeat = 0; repeat < 3; ++repeat) {
                        // The final `true` marks the press as auto-repeat, the way a held key
                        // repeats after the double-click time.
                        QKeyEvent held(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier,
                                       QStringLiteral("\r"), true);
                        QApplication::sendEvent(form->cmdZarbo, &held);
                    }
                });
            } else {
                // Two clicks in a row, well within the double-click interval: the first switches,
                // the second lands on "Exit".
                QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);
                QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);
            }
            // Runs once the double-click time has passed. It records what the player sees, then
            // clicks "Exit", which must end the loop with status 0.
            QTimer::singleShot(doubleClick + 300, [&] {
                seenLater = TextsOf(*form);
                QTest::mouseClick(form->cmdZarbo, Qt::LeftButton);
            });
        });

        QCOMPARE(status, 0);
        // An empty value means the loop ended before this shot ran, that is, one of the early
        // inputs ended the program.
        QVERIFY2(seenLater.has_value(), "the program ended before the player could see it");
        CompareTexts(*seenLater, {TurnOff, FinishedOff, "", "Exit"});
        // The side file written by the switch off is still in place.
        QCOMPARE(ReadFile(ModeBytesFileName), std::optional(Bytes(Mode.begin(), Mode.end())));
    }

    void failedSwitchIsReportedAndEndsTheProgram()
    {
        // A league too short to be whole: the switch refuses it.
        const Bytes shortLeague = MakeLeague(1064, Mode);
        // 1064 bytes is below the 1,500 that the message gives as the least a league holds.
        WriteFile(LeagueFileName, shortLeague);
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        const Texts before = TextsOf(*form);

        QString shown;
        QString family;
        // The click does not return while the box's modal loop runs, so a timer polls every 10 ms
        // for the box and reads it from inside that loop.
        QTimer dismisser;
        QObject::connect(&dismisser, &QTimer::timeout, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                shown = box->text();
                QCOMPARE(box->icon(), QMessageBox::Critical);
                // "qt_msgbox_label" is the object name QMessageBox gives its text label.
                if (const auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                    family = QFontInfo(label->font()).family();
                // Accepting ends the box's loop, and the program then exits with status 1.
                box->accept();
            }
        });
        dismisser.start(10);
        const int status =
            RunEventLoopWith([&] { QTest::mouseClick(form->cmdZarbo, Qt::LeftButton); });

        QCOMPARE(status, 1);
        // The error number comes from LeagueErrc, so the text checks the code the switch actually
        // reports.
        QCOMPARE(shown, QStringLiteral("Error %1: \"League.dat\" is only 1,064 bytes long, but a "
                                       "league file holds at least 1,500 bytes. It may be damaged "
                                       "or not a league file at all; it was left untouched.")
                            .arg(static_cast<int>(LeagueErrc::LeagueTooShort)));
        // Drawn in the button's family as this system resolves it, not the system's default.
        QCOMPARE(family, QFontInfo(form->cmdZarbo->font()).family());
        CompareTexts(TextsOf(*form), before);
        // Only the league is left: the refused switch made no backup and no side file.
        QCOMPARE(FolderEntries(), std::set<std::string>{LeagueFileName});
        QCOMPARE(ReadFile(LeagueFileName), shortLeague);
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // What a screen reader is given: a dialog whose labels come before its button, and after a
    // switch the focus on the label that says it has finished.
    void screenReadersGetADialogAndTheFinishedText()
    {
        WriteFile(LeagueFileName, MakeLeague(2000, Mode));
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        QVERIFY(QTest::qWaitForWindowActive(&form->window));
        // The interface a screen reader queries for the window.
        QAccessibleInterface* const window = QAccessible::queryAccessibleInterface(&form->window);
        QVERIFY(window);
        QCOMPARE(window->role(), QAccessible::Dialog);
        // Three children in window order: the two labels first, then the button.
        QCOMPARE(window->childCount(), 3);
        QCOMPARE(window->child(0)->text(QAccessible::Name), Instructions);
        QCOMPARE(window->child(1)->text(QAccessible::Name), BackUpFirst);
        QCOMPARE(window->child(2)->role(), QAccessible::Button);

        // Return goes to the focused button and runs the switch.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

        // Focus moves to the upper label, so a screen reader announces the finished text.
        QCOMPARE(QApplication::focusWidget(), form->lblTop);
        QCOMPARE(window->focusChild()->text(QAccessible::Name), FinishedOff);
    }

    void keyboardClicksTheFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void keyboardClicksTheFocusedButton()
    {
        QFETCH(int, key);
        // 1500 bytes is the smallest size the error message accepts, so the switch must go
        // through.
        WriteFile(LeagueFileName, MakeLeague(1500, Mode));
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        QVERIFY(QTest::qWaitForWindowActive(&form->window));
        // The button holds the focus as soon as the window is shown.
        QCOMPARE(QApplication::focusWidget(), form->cmdZarbo);

        // The key was stored as an int in the data column and is converted back to Qt::Key here.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));

        QCOMPARE(form->cmdZarbo->text(), QStringLiteral("Exit"));
        QVERIFY(ReadFile(ModeBytesFileName).has_value());
    }

    void geometryAndFontsAreAsDesigned()
    {
        const auto form = CreateMainWindow();
        ShowMainWindow(*form);
        QVERIFY(QTest::qWaitForWindowExposed(&form->window));

        // Size, minimum and maximum are all equal, so the window cannot be resized.
        QCOMPARE(form->window.size(), QSize(321, 305));
        QCOMPARE(form->window.minimumSize(), QSize(321, 305));
        QCOMPARE(form->window.maximumSize(), QSize(321, 305));
        QCOMPARE(form->lblTop->geometry(), QRect(16, 16, 289, 113));
        QCOMPARE(form->lblBottom->geometry(), QRect(16, 144, 289, 73));
        QCOMPARE(form->cmdZarbo->geometry(), QRect(48, 240, 217, 49));
        const QPoint screenCentre = form->window.screen()->availableGeometry().center();
        // The window's centre lies within one pixel of the centre of the screen's available area.
        QVERIFY((form->window.geometry().center() - screenCentre).manhattanLength() <= 1);

        for (const QLabel* label : {form->lblTop, form->lblBottom}) {
            const QFontInfo font(label->font());
            // QFontInfo reports the family actually resolved, so this fails wherever the font is
            // substituted.
            QCOMPARE(font.family(), QStringLiteral("Liberation Serif"));
            QCOMPARE(font.pointSize(), 12);
            QCOMPARE(font.weight(), int(QFont::Normal));
            QVERIFY(label->wordWrap());
            QCOMPARE(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
        }
        const QFontInfo buttonFont(form->cmdZarbo->font());
        QCOMPARE(buttonFont.family(), QStringLiteral("Liberation Sans"));
        QCOMPARE(buttonFont.pointSize(), 12);
        QCOMPARE(buttonFont.weight(), int(QFont::Bold));
    }

    void everyTextFitsItsControl()
    {
        const auto form = CreateMainWindow();
        // heightForWidth gives the height the label needs to wrap the text at its current width.
        // The text fits when that is no taller than the label.
        const auto fits = [](QLabel* label, const QString& text) {
            label->setText(text);
            return label->heightForWidth(label->width()) <= label->height();
        };
        for (const QString& text : {Instructions, CantFind, FinishedOff, FinishedOn})
            QVERIFY2(fits(form->lblTop, text), qPrintable(text));
        QVERIFY2(fits(form->lblBottom, BackUpFirst), qPrintable(BackUpFirst));

        // Each caption must be at least 8 pixels narrower than the button, to stay clear of its
        // border.
        const QFontMetrics button(form->cmdZarbo->font());
        for (const QString& caption : {TurnOff, TurnOn, QStringLiteral("Exit")})
            QVERIFY2(button.horizontalAdvance(caption) < form->cmdZarbo->width() - 8,
                     qPrintable(caption));
    }
};

// QTEST_MAIN creates the QApplication and runs each private slot as a test. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
