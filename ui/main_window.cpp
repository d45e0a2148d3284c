/*
 * Builds the program's one window, fills it from the league folder's state, and runs the switch
 * when its button is clicked. CreateMainWindow makes the labels and button, connects the click and
 * runs Form_Load, which stores the state in form.state and rewrites the texts; ShowMainWindow then
 * centres and shows the window. cmdZarbo_Click decides by the button's caption: Exit ends the
 * event loop, anything else switches manager mode from the stored state and turns the button into
 * Exit. Each handler runs through RunReportingErrors.
 */
#include "ui/main_window.h"

#include "ui/error_report.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

using LeagueFolder::LeagueState;
using LeagueFolder::SwitchResult;

namespace {

// The button's caption doubles as its state: cmdZarbo_Click compares against this text, so
// changing it changes both.
const QString ExitCaption = QStringLiteral("Exit");
const QString TurnOffQuestion = QStringLiteral("Turn Off Manager Mode?");
const QString TurnOnQuestion = QStringLiteral("Turn On Manager Mode?");

// Where the named fonts are missing, the closest ones Debian ships: Liberation Serif has the
// metrics of Times New Roman, Liberation Sans those of Arial, the nearest to MS Sans Serif.
void AddFontSubstitutes()
{
    // Substitutions hold for the whole process, so they must be added before the first font is
    // made.
    QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")});
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Microsoft Sans Serif"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                                QStringLiteral("Arimo")});
}

QFont NamedFont(const QString& family, QFont::StyleHint hint, QFont::Weight weight)
{
    QFont font(family, 12, weight);
    font.setStyleHint(hint);
    return font;
}

// The label is parented to `window`, which deletes it; its geometry is fixed in pixels, like the
// window's size.
QLabel* AddLabel(QWidget& window, const QRect& geometry, const QString& text)
{
    auto* label = new QLabel(text, &window);
    label->setGeometry(geometry);
    label->setFont(NamedFont(QStringLiteral("Times New Roman"), QFont::Serif, QFont::Normal));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

// Shows the wait cursor while a switch runs, and puts the cursor back however it ends.
class BusyCursor {
public:
    // Override cursors stack: each construction pushes one and its destructor pops it, even when
    // the switch throws.
    BusyCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace

std::unique_ptr<frmZarbo> CreateMainWindow()
{
    AddFontSubstitutes();
    auto form = std::make_unique<frmZarbo>();
    QWidget& window = form->window;
    // These starting texts are the ones kept when Form_Load finds manager mode on.
    window.setWindowTitle(TurnOffQuestion);
    window.setFixedSize(321, 305);

    form->lblTop = AddLabel(
        window, QRect(16, 16, 289, 113),
        QStringLiteral("Before clicking the button below, you should exit QORM if it is running. "
                       "Next, after this utility exits, you may then restart QORM. You should run "
                       "this program again after you finish making edits in QORM, BEFORE "
                       "continuing to play games."));
    form->lblBottom = AddLabel(window, QRect(16, 144, 289, 73),
                               QStringLiteral("You might want to back up your league first before "
                                              "using this program just in case something goes "
                                              "wrong."));

    form->cmdZarbo = new QPushButton(TurnOffQuestion, &window);
    form->cmdZarbo->setGeometry(48, 240, 217, 49);
    form->cmdZarbo->setFont(
        NamedFont(QStringLiteral("MS Sans Serif"), QFont::SansSerif, QFont::Bold));
    // Outside a dialog a push button ignores Return unless it is an auto-default one.
    form->cmdZarbo->setAutoDefault(true);

    // The connection's context is `window`, a member of the form, so the lambda cannot run once
    // the form is gone.
    frmZarbo* const raw = form.get();
    QObject::connect(form->cmdZarbo, &QPushButton::clicked, &window,
                     [raw] { RunReportingErrors(&raw->window, [raw] { cmdZarbo_Click(*raw); }); });
    // Runs before the window is shown, so it first appears with the texts for the detected state.
    RunReportingErrors(&window, [raw] { Form_Load(*raw); });
    return form;
}

void ShowMainWindow(frmZarbo& form)
{
    QWidget& window = form.window;
    // screen() can be null; the window then keeps its default place.
    if (const QScreen* screen = window.screen()) {
        QRect placed = window.geometry();
        placed.moveCenter(screen->availableGeometry().center());
        window.setGeometry(placed); // the client area, whatever frame the window gets
    }
    window.show();
    window.activateWindow();
    // With the button auto-default and focused, Return clicks it.
    form.cmdZarbo->setFocus();
}

void Form_Load(frmZarbo& form)
{
    form.state = LeagueFolder::DetectLeagueState();
    switch (form.state) {
    // With no league, the button becomes Exit, so a click only quits and no switch is tried.
    case LeagueState::LeagueMissing:
        form.window.setWindowTitle(QStringLiteral("file not found"));
        form.lblTop->setText(
            QStringLiteral("Can't find the league.dat file. You MUST run this program from within "
                           "the league folder or it won't work."));
        form.lblBottom->setText(QString());
        form.cmdZarbo->setText(ExitCaption);
        break;
    case LeagueState::ManagerModeOn:
        break;
    case LeagueState::ManagerModeOff:
        form.window.setWindowTitle(TurnOnQuestion);
        form.lblBottom->setText(QString());
        form.cmdZarbo->setText(TurnOnQuestion);
        break;
    }
}

void cmdZarbo_Click(frmZarbo& form)
{
    // After a switch or a missing league the caption is Exit, so the next click ends the loop with
    // status 0.
    if (form.cmdZarbo->text() == ExitCaption) {
        QCoreApplication::exit(0);
        return;
    }
    SwitchResult result;
    {
        const BusyCursor busy;
        result = LeagueFolder::SwitchManagerMode(form.state);
    }
    form.cmdZarbo->setText(ExitCaption);
    // Any result other than TurnedOff gets the restart message.
    form.lblTop->setText(
        result == SwitchResult::TurnedOff
            ? QStringLiteral("Finished! Now you can exit and go make those edits.")
            : QStringLiteral(
                  "Finished! Now you can restart QORM and continue playing in manager mode."));
    form.lblBottom->setText(QString());
}
