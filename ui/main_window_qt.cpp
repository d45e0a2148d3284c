#include "ui/main_window_qt.h"

#include "ui/error_report_qt.h"
#include "ui/window_design.h"
#include "ui/window_steps.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

using namespace WindowDesign;

namespace {

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect ToQRect(const Rect& rect)
{
    return {rect.left, rect.top, rect.width, rect.height};
}

// Where the named fonts are missing, the closest ones Debian ships: Liberation Serif has the
// metrics of Times New Roman, Liberation Sans those of Arial, the nearest to MS Sans Serif.
void AddFontSubstitutes()
{
    QFont::insertSubstitutions(FromUtf8(LabelFont.family),
                               {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos")});
    QFont::insertSubstitutions(FromUtf8(ButtonFont.family),
                               {FromUtf8(ButtonFontStandIn), QStringLiteral("Liberation Sans"),
                                QStringLiteral("Arial"), QStringLiteral("Arimo")});
}

// Qt scales by the screen's DPI itself: the font is given in points, the layout in 96-dpi pixels.
QFont NamedFont(const WindowFont& wanted, QFont::StyleHint hint)
{
    QFont font(FromUtf8(wanted.family), wanted.points,
               wanted.weight >= 700 ? QFont::Bold : QFont::Normal);
    font.setStyleHint(hint);
    return font;
}

QLabel* AddLabel(QWidget& window, const Rect& geometry)
{
    auto* label = new QLabel(&window);
    label->setGeometry(ToQRect(geometry));
    label->setFont(NamedFont(LabelFont, QFont::Serif));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    return label;
}

Texts TextsOf(const frmZarbo& form)
{
    return {form.window.windowTitle().toStdString(), form.lblTop->text().toStdString(),
            form.lblBottom->text().toStdString(), form.cmdZarbo->text().toStdString()};
}

void ShowTexts(frmZarbo& form, const Texts& texts)
{
    form.window.setWindowTitle(FromUtf8(texts.title));
    form.lblTop->setText(FromUtf8(texts.top));
    form.lblBottom->setText(FromUtf8(texts.bottom));
    form.cmdZarbo->setText(FromUtf8(texts.caption));
}

// A key held down clicks once: its repeats are swallowed, so that a held Return cannot run on into
// the "Exit" the switch leaves on the button.
class KeyRepeatFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) &&
            static_cast<QKeyEvent*>(event)->isAutoRepeat())
            return true;
        return QObject::eventFilter(watched, event);
    }
};

// While a switch runs: input to any of the program's windows is dropped, and the main window
// refuses to close, so that nothing starts a second switch or ends the program half-way.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(QWidget& window) : window_(window)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputBlocker(const InputBlocker&) = delete;
    InputBlocker& operator=(const InputBlocker&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::Shortcut:
            return true;
        case QEvent::Close:
            if (watched == &window_) {
                event->ignore();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    QWidget& window_;
};

// The window's calls for its steps (window_steps.h).
ViewCalls CallsOf(frmZarbo& form)
{
    ViewCalls calls;
    calls.texts = [&form] { return TextsOf(form); };
    calls.show = [&form](const Texts& texts) { ShowTexts(form, texts); };
    calls.showProgress = [&form](const std::string& text) {
        form.lblBottom->setText(FromUtf8(text));
    };
    calls.runEventsWithoutInput = [] { QCoreApplication::processEvents(); };
    // While a switch runs: the wait cursor, and the blocker that drops all input and refuses the
    // close; both put back however the switch ends.
    calls.busy = [&form, blocker = std::shared_ptr<InputBlocker>()](bool busy) mutable {
        if (busy) {
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            blocker = std::make_shared<InputBlocker>(form.window);
        } else {
            blocker.reset();
            QGuiApplication::restoreOverrideCursor();
        }
    };
    // A screen reader reads the widget the focus moves to: the finished text, without a key
    // pressed. The label takes no focus from Tab or a click (a focusable label lays its text out
    // with a margin); Tab from it goes on to the button.
    calls.announceFinished = [&form] { form.lblTop->setFocus(Qt::OtherFocusReason); };
    calls.endProgram = [] { QCoreApplication::exit(0); };
    calls.nowMs = [&form] { return static_cast<long long>(form.clock.elapsed()); };
    calls.doubleClickMs = [] { return QApplication::doubleClickInterval(); };
    return calls;
}

} // namespace

std::unique_ptr<frmZarbo> CreateMainWindow()
{
    AddFontSubstitutes();
    // What has no font of its own (the error box, and what Qt measures for it) takes the window's
    // sans-serif family or its stand-ins, not whatever the system's default resolves to: with only
    // the package's fonts installed, that is a monospace one.
    QFont sansSerif(FromUtf8(ButtonFont.family));
    sansSerif.setStyleHint(QFont::SansSerif);
    QApplication::setFont(sansSerif);
    auto form = std::make_unique<frmZarbo>();
    QDialog& window = form->window;
    // A dialog to assistive technology, framed as the program's main window by the window manager.
    // Escape closes it, as the close control does, and the program ends with its last window. Its
    // size is fixed, so it asks its frame for no maximize, only a title, minimize and close (a
    // Wayland compositor learns it from the fixed size; Qt's own Wayland title bar, drawn where the
    // compositor draws none, shows a maximize button whatever it is told).
    window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(ClientWidth, ClientHeight);
    form->lblTop = AddLabel(window, TopLabelRect);
    form->lblBottom = AddLabel(window, BottomLabelRect);
    form->cmdZarbo = new QPushButton(&window);
    form->cmdZarbo->setGeometry(ToQRect(ButtonRect));
    form->cmdZarbo->setFont(NamedFont(ButtonFont, QFont::SansSerif));
    // The dialog's default button: Return presses it wherever the focus is.
    form->cmdZarbo->setDefault(true);
    // Key repeats are swallowed wherever they land: on the button, or on the dialog when a label
    // has the focus.
    for (QObject* target : std::initializer_list<QObject*>{form->cmdZarbo, &window})
        target->installEventFilter(new KeyRepeatFilter(target));
    ShowTexts(*form, DesignTexts());
    form->clock.start();

    frmZarbo* const raw = form.get();
    QObject::connect(form->cmdZarbo, &QPushButton::clicked, &window,
                     [raw] { RunReportingErrors(&raw->window, [raw] { cmdZarbo_Click(*raw); }); });
    RunReportingErrors(&window, [raw] { Form_Load(*raw); });
    return form;
}

void ShowMainWindow(frmZarbo& form)
{
    QDialog& window = form.window;
    if (const QScreen* screen = window.screen()) {
        QRect placed = window.geometry();
        placed.moveCenter(screen->availableGeometry().center());
        window.setGeometry(placed); // the client area, whatever frame the window gets
    }
    window.show();
    window.activateWindow();
    form.cmdZarbo->setFocus();
}

void Form_Load(frmZarbo& form)
{
    LoadWindow(form.steps, CallsOf(form));
}

void cmdZarbo_Click(frmZarbo& form)
{
    ClickButton(form.steps, CallsOf(form));
}
