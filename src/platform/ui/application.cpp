// SPDX-License-Identifier: MIT
#include "platform/ui/application.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPalette>
#include <QPointer>
#include <QScreen>
#include <QSettings>
#include <QTranslator>
#ifndef QT_NO_SESSIONMANAGER
#include <QSessionManager>
#endif

#include "platform/graphics/metrics.h"
#include "platform/ui/form.h"

namespace ui {
namespace {

TApplication* g_application = nullptr;
std::optional<QSize> g_screenOverride;

// Exceptions must never unwind through Qt's event delivery: whatever a
// handler lets escape ends here and is shown.
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            if (g_application)
                g_application->ShowException(error);
        } catch (...) {
            if (g_application)
                g_application->ShowException(std::string());
        }
        return false;
    }
};

QMessageBox::StandardButtons ButtonsFor(unsigned flags)
{
    switch (flags & 0x0Fu) {
    case MB_OKCANCEL:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MB_ABORTRETRYIGNORE:
        return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case MB_YESNOCANCEL:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case MB_YESNO:
        return QMessageBox::Yes | QMessageBox::No;
    case MB_RETRYCANCEL:
        return QMessageBox::Retry | QMessageBox::Cancel;
    default:
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon IconFor(unsigned flags)
{
    switch (flags & 0xF0u) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONWARNING:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// The language of the platform the window stands on, whatever the
// desktop's: its dialogs and standard buttons speak it too.
constexpr QLocale::Language kPlatformLanguage = QLocale::Polish;
constexpr QLocale::Territory kPlatformTerritory = QLocale::Poland;

// The program keeps no settings, and Qt's file dialog would keep its
// history and last folder in the user's configuration and read them back
// in every later run. A folder under a file that is not a folder can be
// neither read nor made, so nothing is read and every write fails.
const char* const kNoSettingsFolder = "/dev/null";

void KeepNoSettings()
{
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
            QSettings::setPath(format, scope, QString::fromLatin1(kNoSettingsFolder));
}

// Room the window manager takes beside the caption (its icon and the
// title bar's buttons), in heights of the caption's font.
constexpr int kTitleBarRoomInLines = 8;

int AnswerFor(int button)
{
    switch (button) {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Abort:
        return IDABORT;
    case QMessageBox::Retry:
        return IDRETRY;
    case QMessageBox::Ignore:
        return IDIGNORE;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

}  // namespace

TApplication::TApplication(int& argc, char** argv)
{
    KeepNoSettings();
    qt_ = std::make_unique<GuardedApplication>(argc, argv);
    for (int i = 0; i < argc; ++i)
        params_.emplace_back(argv && argv[i] ? argv[i] : "");
    g_application = this;
}

std::vector<std::string> ArgumentsQtLeaves(int argc, const char* const* argv)
{
    // Qt's options on this system: those of the platform layer, the
    // application objects and the X11 plugin. "--x" means "-x"; "-x=v" is
    // taken only where Qt takes it.
    struct Option {
        const char* name;
        bool takesValue;
        bool valueRequired;  // without one left, the option stays an argument
        bool x11Only;
    };
    static constexpr Option kOptions[] = {
        {"-platformpluginpath", true, false, false}, {"-platform", true, false, false},
        {"-platformtheme", true, false, false},      {"-qwindowgeometry", true, false, false},
        {"-qwindowtitle", true, false, false},       {"-qwindowicon", true, false, false},
        {"-geometry", true, false, true},            {"-title", true, false, true},
        {"-icon", true, false, true},                {"-plugin", true, false, false},
        {"-reverse", false, false, false},           {"-session", true, true, false},
        {"-qmljsdebugger", true, true, false},       {"-style", true, true, false},
        {"-stylesheet", true, true, false},          {"-widgetcount", false, false, false},
        {"-qdevel", false, false, false},            {"-qdebug", false, false, false},
        {"-display", true, true, true},              {"-name", true, true, true},
        {"-visual", true, true, true},               {"-nograb", false, false, true},
        {"-dograb", false, false, true},             {"-sync", false, false, true},
    };
    static constexpr const char* kJoinedPrefixes[] = {"-plugin=", "-qmljsdebugger=", "-style=", "-stylesheet="};

    const auto text = [&](int i) { return std::string(argv && argv[i] ? argv[i] : ""); };
    // The X11 options count only where X11 is the platform.
    std::string platform = qEnvironmentVariable("QT_QPA_PLATFORM").toStdString();
    for (int i = 1; i + 1 < argc; ++i) {
        std::string arg = text(i);
        if (arg == "-platform" || arg == "--platform")
            platform = text(i + 1);
    }
    const bool x11 = platform.empty() || platform.rfind("xcb", 0) == 0;

    std::vector<std::string> left;
    if (argc > 0)
        left.push_back(text(0));
    for (int i = 1; i < argc; ++i) {
        const std::string given = text(i);
        if (given.size() < 2 || given[0] != '-') {
            left.push_back(given);
            continue;
        }
        const std::string arg = given.rfind("--", 0) == 0 ? given.substr(1) : given;
        bool taken = false;
        for (const char* prefix : kJoinedPrefixes)
            taken = taken || arg.rfind(prefix, 0) == 0;
        for (const Option& option : kOptions) {
            if (taken || arg != option.name || (option.x11Only && !x11))
                continue;
            if (option.takesValue && option.valueRequired && i + 1 >= argc)
                break;
            taken = true;
            if (option.takesValue)
                ++i;
        }
        if (!taken)
            left.push_back(given);
    }
    return left;
}

TApplication::~TApplication()
{
    // Widgets must go before the Qt application.
    mainForm_ = nullptr;
    while (!forms_.empty())
        forms_.pop_back();
    qt_.reset();
    if (g_application == this)
        g_application = nullptr;
}

void TApplication::Initialize()
{
    // Only Terminate ends the program: closing the main form terminates it
    // once its close question allows.
    QApplication::setQuitOnLastWindowClosed(false);

    // Qt's own texts (dialogs, standard buttons) from the system's
    // translations, and numbers, dates and file types as on a desktop in
    // that language.
    const QLocale platform(kPlatformLanguage, kPlatformTerritory);
    QLocale::setDefault(platform);
    auto translator = std::make_unique<QTranslator>(qt_.get());
    if (translator->load(platform, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator.release());

#ifndef QT_NO_SESSIONMANAGER
    // The session ending asks the main form like any other close request.
    QObject::connect(qt_.get(), &QGuiApplication::commitDataRequest, qt_.get(),
                     [this](QSessionManager& manager) {
                         if (!manager.allowsInteraction())
                             return;
                         const bool canClose = SessionEndQuery();
                         manager.release();
                         if (!canClose)
                             manager.cancel();
                     });
#endif
}

bool TApplication::SessionEndQuery()
{
    if (!mainForm_)
        return true;
    bool canClose = false;
    CallHandler([&] { canClose = mainForm_->CloseQuery(); });
    return canClose;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form)
{
    TForm* raw = form.get();
    forms_.push_back(std::move(form));
    raw->DoCreate();
    if (!mainForm_)
        mainForm_ = raw;
}

void TApplication::Run()
{
    // A quit requested while the form was built (a second instance) ends
    // the program before the window is ever shown.
    if (terminated_)
        return;
    if (mainForm_)
        mainForm_->show();
    running_ = true;
    QApplication::exec();
    running_ = false;
}

void TApplication::Terminate()
{
    terminated_ = true;
    if (running_)
        QCoreApplication::quit();
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, unsigned flags)
{
    QMessageBox box(IconFor(flags), QString::fromUtf8(caption), QString::fromUtf8(text),
                    ButtonsFor(flags), QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    // Sized for its text alone, a box with a short text would have its
    // caption cut in the title bar.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        const int width = CaptionWidth(box.windowTitle());
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                      1, std::max(1, grid->columnCount()));
    }
    return AnswerFor(box.exec());
}

int CaptionWidth(const QString& caption)
{
    // The title bar's own font is the window manager's; the application's
    // font in bold is a fair stand-in, the room beside it generous.
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(caption) + kTitleBarRoomInLines * metrics.height();
}

std::string ErrorBoxText(const std::string& message)
{
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

void TApplication::ShowException(const std::exception& error)
{
    ShowException(std::string(error.what()));
}

void TApplication::ShowException(const std::string& message)
{
    MessageBox(ErrorBoxText(message), Title(), MB_OK | MB_ICONERROR);
}

std::string TApplication::Title() const
{
    if (title_)
        return *title_;
    return QCoreApplication::applicationName().toStdString();
}

std::string TApplication::ParamStr(int n) const
{
    if (n < 0 || static_cast<size_t>(n) >= params_.size())
        return {};
    return params_[static_cast<size_t>(n)];
}

void TApplication::SetParams(std::vector<std::string> params)
{
    params_.resize(1);
    params_.insert(params_.end(), std::make_move_iterator(params.begin()), std::make_move_iterator(params.end()));
}

TApplication* Application()
{
    return g_application;
}

void CallHandler(const std::function<void()>& handler)
{
    if (!handler)
        return;
    try {
        handler();
    } catch (const std::exception& error) {
        if (g_application)
            g_application->ShowException(error);
    } catch (...) {
        if (g_application)
            g_application->ShowException(std::string());
    }
}

int GetSystemMetrics(int index)
{
    if (index == gfx::SM_CXSCREEN || index == gfx::SM_CYSCREEN) {
        QSize size;
        if (g_screenOverride)
            size = *g_screenOverride;
        else if (const QScreen* screen = QGuiApplication::primaryScreen())
            size = screen->geometry().size();
        return index == gfx::SM_CXSCREEN ? size.width() : size.height();
    }
    return gfx::GetSystemMetrics(index);
}

void SetScreenSizeOverride(std::optional<QSize> size)
{
    g_screenOverride = size;
}

QColor ToQColor(TColor color)
{
    const auto value = static_cast<uint32_t>(color);
    if (value & 0xFF000000u) {
        const QPalette palette = QGuiApplication::palette();
        switch (color) {
        case clWindow:
            return palette.color(QPalette::Base);
        case clWindowText:
            return palette.color(QPalette::Text);
        case clHighlight:
            return palette.color(QPalette::Highlight);
        case clHighlightText:
            return palette.color(QPalette::HighlightedText);
        default:
            return palette.color(QPalette::Button);
        }
    }
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}

}  // namespace ui
