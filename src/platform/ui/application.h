// SPDX-License-Identifier: MIT
#pragma once
// The application object: owns the Qt application, the forms it created,
// the message boxes and the standard error box.

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QSize>

#include "platform/ui/types.h"

class QApplication;
class QString;
class QWidget;

namespace ui {

class TForm;

class TApplication {
public:
    // Starts Qt, which takes its own options out of argv; the program's
    // arguments are what it leaves.
    TApplication(int& argc, char** argv);
    ~TApplication();
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    void Initialize();
    bool MainFormOnTaskBar = false;

    // Builds a form, runs its OnCreate and makes the first one the main
    // form. The application owns it until it is destroyed; `ref` keeps a
    // non-owning pointer.
    template <class F>
    void CreateForm(F*& ref)
    {
        auto form = std::make_unique<F>(*this);
        ref = form.get();
        AdoptForm(std::move(form));
    }

    // Shows the main form and runs the message loop until Terminate.
    void Run();
    // Ends the message loop (also before it has started).
    void Terminate();
    bool Terminated() const { return terminated_; }

    TForm* MainForm() const { return mainForm_; }

    // The session is ending: asks the main form like any close request.
    // False when the user refused.
    bool SessionEndQuery();

    // A modal box owned by the active window; the answer is IDOK, IDYES ...
    int MessageBox(const std::string& text, const std::string& caption, unsigned flags);

    // The standard error box: message (with a full stop added when its last
    // character comes after "."), error icon, the title as caption.
    void ShowException(const std::exception& error);
    void ShowException(const std::string& message);

    // The executable's name unless set.
    std::string Title() const;
    void SetTitle(const std::string& title) { title_ = title; }

    // Raw bytes of argument n (0 is the program), empty when absent.
    std::string ParamStr(int n) const;
    int ParamCount() const { return params_.empty() ? 0 : static_cast<int>(params_.size()) - 1; }
    // Every argument, argv[0] first.
    const std::vector<std::string>& Params() const { return params_; }
    // Replaces the arguments after the program's name.
    void SetParams(std::vector<std::string> params);

private:
    void AdoptForm(std::unique_ptr<TForm> form);

    std::unique_ptr<QApplication> qt_;
    std::vector<std::string> params_;
    std::vector<std::unique_ptr<TForm>> forms_;
    TForm* mainForm_ = nullptr;
    bool terminated_ = false;
    bool running_ = false;
    std::optional<std::string> title_;
};

// The arguments Qt would leave to the program (argv[0] first), found
// without starting Qt, so that an answer that needs no window needs no
// display either. Qt's options may stand anywhere; a value-taking option
// at the end takes nothing.
std::vector<std::string> ArgumentsQtLeaves(int argc, const char* const* argv);

// The one application object, or nullptr before it exists.
TApplication* Application();

// Width a window needs for its caption to show whole in the title bar.
int CaptionWidth(const QString& caption);

// Message text as the error box shows it.
std::string ErrorBoxText(const std::string& message);

// Runs an event handler; an escaping exception goes to the error box and
// the program carries on.
void CallHandler(const std::function<void()>& handler);

// Screen metrics of the primary screen in 96-dpi units; the rest as the
// graphics layer answers them.
int GetSystemMetrics(int index);
// Replaces the primary screen's size (nothing: the real one).
void SetScreenSizeOverride(std::optional<QSize> size);

// A colour value, system colours resolved through the palette.
QColor ToQColor(TColor color);

}  // namespace ui
