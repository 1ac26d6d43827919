// SPDX-License-Identifier: MIT
// What a desktop user expects of the window beyond its description: the
// wheel over the grid, Enter on buttons, shortcuts, copying and dragging
// icons out, and the tool tip over a cell.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <functional>
#include <map>

#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QProgressDialog>
#include <QDragEnterEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QToolTip>
#include <QWheelEvent>

#include "grid_fixture.h"
#include "fake_icons.h"
#include "support/fixtures.h"

namespace guitest {
namespace {

void Wheel(QWidget* target, QPoint angle)
{
    // The empty pixel delta leaves the angle as the only measure of the turn, as a plain mouse
    // wheel reports it. An angle of 120 is one notch, 15 degrees.
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    ProcessEvents(1);
}

// The events go straight to the widget, past Qt's shortcut lookup, so this tests the widget's own
// key handling. Chord uses QTest::keyClick, which does look up shortcuts.
void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
    ProcessEvents();
}

// Ctrl with a key, typed into the active window as a keyboard does.
void Chord(QWidget* focus, Qt::Key key)
{
    // A closed dialog hands the activation back on a real desktop.
    QApplication::setActiveWindow(focus->window());
    // A shortcut of a window matches only while that window is active, so the activation comes
    // before the focus and the key.
    focus->setFocus();
    QTest::keyClick(focus, key, Qt::ControlModifier);
}

TEST_F(GridTest, TheVerticalWheelScrollsTheGridOneColumnPerNotch)
{
    Open(60);  // twelve columns of five, seven shown
    QScrollBar* bar = form->ListBox1->horizontalScrollBar();
    // The cases below count in columns, so one step of the bar must be one column: twelve columns
    // less the seven shown leave 0 to 5.
    ASSERT_EQ(bar->maximum(), 5);
    struct Case {
        int start;
        std::vector<int> turns;  // vertical deltas, eighths of a degree
        int expected;
    };
    const Case cases[] = {
        {0, {-120}, 1},              // down goes right
        {3, {120}, 2},               // up goes left
        {0, {-240}, 2},              // two notches in one event
        {0, {-60, -60}, 1},          // half notches add up
        {4, {-120, -120, -120}, 5},  // stops at the last column
        {1, {120, 120}, 0},          // and at the first
        {0, {-40, -40}, 0},          // two thirds of a notch: nothing yet
        {0, {-40}, 1},               // the last third makes the notch
        {2, {-80, 40, 80}, 1},       // turning back drops the part turned
        {0, {-40}, 0},
    };
    // The order of the cases matters, because a part of a notch is kept from one to the next while
    // setValue leaves it alone. The two turns of -40 leave -80, which the next case's -40
    // completes. After its own -80, the turn of 40 starts again from 0, and 40 + 80 makes one
    // notch up, from 2 to 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "from column " << c.start << ", first turn " << c.turns.front());
        bar->setValue(c.start);
        for (const int turn : c.turns)
            Wheel(form->ListBox1->viewport(), QPoint(0, turn));
        EXPECT_EQ(bar->value(), c.expected);
    }

    // What the wheel scrolled to is what is painted.
    bar->setValue(0);
    Wheel(form->ListBox1->viewport(), QPoint(0, -120));
    const QImage grid = Grid();
    // Cells are 60 pixels high and their icons of 48 start at 18, 6, so 24 further is the middle
    // of an icon. Scrolled by one column, the left edge shows entries 5 to 9.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(grid.pixel(18 + 24, row * 60 + 6 + 24), IconColor(5 + row));
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1) << "scrolling selects nothing";
    EXPECT_TRUE(PreviewRequests().empty());

    // A sideways swipe still moves the list sideways.
    bar->setValue(0);
    // The list decides how far a sideways turn goes, so the test asks just that the bar moved.
    Wheel(form->ListBox1->viewport(), QPoint(-120, 0));
    EXPECT_GT(bar->value(), 0);
}

TEST_F(GridTest, EnterAndReturnPressTheFocusedButtonOnly)
{
    // The saving flag is compared only when a dialog is expected; in the rows with 0 dialogs its
    // value means nothing.
    struct Case {
        QWidget* target;
        int key;
        Qt::KeyboardModifiers modifiers;
        int dialogs;
        bool saving;
    };
    const Case cases[] = {
        {form->Button1.get(), Qt::Key_Return, Qt::NoModifier, 1, false},
        {form->Button1.get(), Qt::Key_Enter, Qt::KeypadModifier, 1, false},
        {form->Button2.get(), Qt::Key_Return, Qt::NoModifier, 1, true},
        {form->Button2.get(), Qt::Key_Enter, Qt::KeypadModifier, 1, true},
        {form->Button1.get(), Qt::Key_Return, Qt::ControlModifier, 0, false},
        {form->ListBox1.get(), Qt::Key_Return, Qt::NoModifier, 0, false},
        {form->Edit1.get(), Qt::Key_Return, Qt::NoModifier, 0, false},
        {form->Edit1.get(), Qt::Key_Enter, Qt::KeypadModifier, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target->metaObject()->className() << " key " << c.key);
        c.target->setFocus();
        // The dialog runs inside SendKey, so the answerer has to exist before the key is sent. A
        // new one for each case starts counting from zero.
        ModalAnswerer answerer;
        SendKey(c.target, c.key, c.modifiers);
        EXPECT_EQ(answerer.fileDialogs, c.dialogs);
        if (c.dialogs > 0) {
            EXPECT_EQ(answerer.savingDialogs.front(), c.saving);
        }
        EXPECT_TRUE(answerer.boxes.empty());
    }
}

TEST_F(GridTest, EnterInTheSizeBoxShowsTheSelectedIconAtTheTypedSize)
{
    Open(3);
    form->Edit1->setFocus();
    form->Edit1->setText(QStringLiteral("40"));
    SendKey(form->Edit1.get(), Qt::Key_Return, Qt::NoModifier);
    EXPECT_TRUE(PreviewRequests().empty()) << "nothing selected: nothing to show";
    EXPECT_FALSE(form->Image1->Picture().HasGraphic());

    // The 40 typed before anything was selected is still in the box, so the click asks for the
    // preview at that size.
    ClickEntry(2);
    ASSERT_EQ(PreviewRequests().back(), (Request{kFile, 2, 40}));
    // A leading $ makes the number hexadecimal, so $40 is 64. 300 is cut to 256, and text that is
    // no number falls back to 128.
    const struct {
        const char* text;
        int key;
        Qt::KeyboardModifiers modifiers;
        int size;
    } cases[] = {
        {"32", Qt::Key_Return, Qt::NoModifier, 32},
        {"$40", Qt::Key_Enter, Qt::KeypadModifier, 64},
        {"300", Qt::Key_Return, Qt::NoModifier, 256},  // the preview's cap
        {"abc", Qt::Key_Return, Qt::NoModifier, 128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        form->Edit1->setFocus();
        form->Edit1->setText(QString::fromUtf8(c.text));
        // The count is taken after the text is set, so a request made by typing alone would not be
        // counted. Enter has to add exactly one.
        const size_t before = PreviewRequests().size();
        SendKey(form->Edit1.get(), c.key, c.modifiers);
        ASSERT_EQ(PreviewRequests().size(), before + 1);
        EXPECT_EQ(PreviewRequests().back(), (Request{kFile, 2, c.size}));
        const QImage preview = Preview();
        const double ratio = form->Image1->devicePixelRatioF();
        // The grabbed picture is in device pixels, so a size of 32 at a ratio of 2 ends at pixel
        // 63. The pixel beyond that edge has to be background, unless the icon fills the picture's
        // whole width and there is none.
        const int edge = static_cast<int>(c.size * ratio);
        EXPECT_EQ(preview.pixel(edge - 1, edge - 1), IconColor(2));
        if (edge < preview.width()) {
            EXPECT_EQ(preview.pixel(edge, edge - 1), kFormBackground);
        }
        EXPECT_EQ(form->ListBox1->ItemIndex(), 2);
        EXPECT_TRUE(form->Edit1->hasFocus()) << "the box keeps the focus for the next size";
    }
}

// A PNG stream of 8-bit RGBA whose pixels are the image's.
void ExpectRgbaPngOf(const QByteArray& png, const QImage& image)
{
    // The signature takes 8 bytes, and the header chunk has a 4-byte length, its name at 12, 13
    // bytes of data and a 4-byte checksum, which ends at 33. Within the data, width and height
    // take bytes 16 to 23, so the depth is at 24 and the colour type at 25.
    ASSERT_GT(png.size(), 33);
    EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png.mid(12, 4), QByteArray("IHDR"));
    EXPECT_EQ(static_cast<uint8_t>(png[24]), 8) << "bit depth";
    EXPECT_EQ(static_cast<uint8_t>(png[25]), 6) << "colour type: truecolour with alpha";
    const QImage decoded = QImage::fromData(png, "png").convertToFormat(QImage::Format_ARGB32);
    // QImage's comparison takes the format into account, so both sides are brought to the same one
    // first.
    EXPECT_EQ(decoded, image.convertToFormat(QImage::Format_ARGB32));
}

// ARGB32 keeps the colour apart from the alpha, so a half transparent pure red still reads 0xFF in
// its red channel.
QImage ImageOf(const QMimeData& data)
{
    return qvariant_cast<QImage>(data.imageData()).convertToFormat(QImage::Format_ARGB32);
}

TEST_F(GridTest, CtrlCopiesTheSelectedIconWithItsTransparencyAtThePreviewsEdge)
{
    Open(3);
    QApplication::setActiveWindow(form.get());
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A known text marks the clipboard, so a copy made without a selection would be noticed by its
    // loss.
    clipboard->setText(QStringLiteral("before"));
    form->ListBox1->setFocus();
    Chord(form->ListBox1.get(), Qt::Key_C);
    EXPECT_EQ(clipboard->text(), QStringLiteral("before")) << "nothing selected, nothing copied";

    form->Edit1->SetText("32");
    ClickEntry(2);
    Chord(form->ListBox1.get(), Qt::Key_C);
    // The clipboard owns this object and replaces it at the next copy. The checks on it are done
    // before the Ctrl+C in the size box, and after that mimeData() is asked again.
    const QMimeData* data = clipboard->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->hasImage());
    const QImage image = ImageOf(*data);
    EXPECT_EQ(image.size(), QSize(32, 32));
    // The test icon has marks that show how it was copied: a corner of its own colour, a
    // transparent pixel beside it, and the icon's colour from there on. A copy that was mirrored,
    // scaled or flattened would move or lose them.
    EXPECT_EQ(image.pixel(0, 0), CornerColor(2));
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0) << "the transparent pixel stays transparent";
    EXPECT_EQ(image.pixel(2, 0), IconColor(2));
    EXPECT_EQ(image.pixel(31, 31), IconColor(2));
    ExpectRgbaPngOf(data->data(QStringLiteral("image/png")), image);

    // The size box keeps Ctrl+C for its own text.
    form->Edit1->setFocus();
    form->Edit1->selectAll();
    Chord(form->Edit1.get(), Qt::Key_C);
    EXPECT_EQ(clipboard->text(), QStringLiteral("32"));
    EXPECT_FALSE(clipboard->mimeData()->hasImage());
}

TEST_F(GridTest, CtrlOCtrlSAndCtrlQDoWhatOpenSaveAndClosingDo)
{
    Open(3);
    QApplication::setActiveWindow(form.get());
    // Run with the focus in the list and again in the size box, since an edit field handles some
    // Ctrl keys itself and could swallow the shortcut.
    for (QWidget* focus : {static_cast<QWidget*>(form->ListBox1.get()), static_cast<QWidget*>(form->Edit1.get())}) {
        SCOPED_TRACE(focus->metaObject()->className());
        focus->setFocus();
        {
            // Each shortcut gets an answerer of its own in a block of its own, so its dialogs are
            // counted alone and the earlier one is gone before the next begins.
            ModalAnswerer answerer;
            Chord(focus, Qt::Key_O);
            ASSERT_EQ(answerer.fileDialogs, 1);
            EXPECT_FALSE(answerer.savingDialogs[0]);
        }
        {
            ModalAnswerer answerer;
            Chord(focus, Qt::Key_S);
            ASSERT_EQ(answerer.fileDialogs, 1);
            EXPECT_TRUE(answerer.savingDialogs[0]);
        }
        {
            // The question whether to close the program is answered No, so the window is still
            // there for the second round of the loop.
            ModalAnswerer answerer(QMessageBox::No);
            Chord(focus, Qt::Key_Q);
            ASSERT_EQ(answerer.boxes.size(), 1u);
            EXPECT_EQ(answerer.boxes[0].text, "Na pewno chcesz zamknąć program ?");
            EXPECT_EQ(answerer.boxes[0].caption, "Potwierdź zamknięcie programu");
        }
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->ListBox1->Items().Count(), 3) << "No keeps everything";
    }
    // Keys only: the visible texts are those of the description.
    EXPECT_EQ(form->Button1->text(), QStringLiteral("Otwórz"));
    EXPECT_EQ(form->Button2->text(), QStringLiteral("Zapisz"));
    EXPECT_EQ(form->Button1->toolTip(), QString());
    EXPECT_EQ(form->Button2->toolTip(), QString());
}

TEST_F(GridTest, DraggingACellOffersItsImageAndAPngFileInAPrivateFolder)
{
    Open(3);
    form->Edit1->SetText("48");
    ClickEntry(1);
    // The handler is called directly, without a mouse, to look at what it offers. It hands over
    // ownership of the data, and a null pointer means there is nothing to drag.
    std::unique_ptr<QMimeData> data = form->ListBox1->OnStartDrag(form->ListBox1.get(), 1);
    ASSERT_TRUE(data);
    ASSERT_TRUE(data->hasImage());
    const QImage image = ImageOf(*data);
    EXPECT_EQ(image.size(), QSize(48, 48));
    EXPECT_EQ(image.pixel(0, 0), CornerColor(1));
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 0);
    const QByteArray png = data->data(QStringLiteral("image/png"));
    ExpectRgbaPngOf(png, image);

    ASSERT_EQ(data->urls().size(), 1);
    ASSERT_TRUE(data->urls()[0].isLocalFile());
    const QFileInfo file(data->urls()[0].toLocalFile());
    // The name is made of the library's name without its extension, the icon's index and the edge
    // in pixels.
    EXPECT_EQ(file.fileName(), QStringLiteral("icons-1-48.png"));
    QFile written(file.filePath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), png);
    const QString folder = file.absolutePath();
    // The folder lies directly in the temporary directory. Both sides are made absolute before
    // they are compared.
    EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits too, so 0700 has to be the entire
    // mode.
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "only this user may enter it";

    // Another cell at another size: another file beside the first.
    form->Edit1->SetText("16");
    std::unique_ptr<QMimeData> second = form->ListBox1->OnStartDrag(form->ListBox1.get(), 2);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->urls().size(), 1);
    EXPECT_EQ(QFileInfo(second->urls()[0].toLocalFile()).fileName(), QStringLiteral("icons-2-16.png"));
    EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("icons-1-48.png"), QStringLiteral("icons-2-16.png")}));

    // A cell whose icon cannot be had offers nothing.
    fake.failAll = true;
    EXPECT_FALSE(form->ListBox1->OnStartDrag(form->ListBox1.get(), 0));
    fake.failAll = false;

    // The window is destroyed while both data objects are still alive, so the folder's life is
    // tied to the window and not to what was offered.
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the folder goes with the window";
}

TEST_F(GridTest, PressingACellAndMovingStartsTheDragOfThatCell)
{
    Open(12);
    const auto original = form->ListBox1->OnStartDrag;
    std::vector<int> dragged;
    // The wrapper notes the index and passes the call on to the copy saved above, so the drag
    // itself still runs with real data.
    form->ListBox1->OnStartDrag = [&](ui::TObject* control, int index) {
        dragged.push_back(index);
        return original(control, index);
    };
    // Offscreen the drag ends at once (no real mouse holds it); under a
    // window manager it runs until the button is let go.
    QWidget* viewport = form->ListBox1->viewport();
    // ItemRect is in device pixels, while mouse events take logical ones, hence the division by
    // the ratio for both the point and the distance moved.
    const ui::TRect r = form->ListBox1->ItemRect(3);
    const double ratio = viewport->devicePixelRatioF();
    const QPointF at((r.Left + r.Width() / 2) / ratio, (r.Top + r.Height() / 2) / ratio);
    QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 3) << "the press selects";
    // Onto the next column's cell 8, far beyond the drag distance.
    const QPointF to = at + QPointF(r.Width() / ratio, 0);
    // A move has no button of its own, so the first argument is NoButton. The left button in the
    // second says it is still held, which tells a drag from mere hovering.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    ProcessEvents();
    // One drag, with the index of the cell that was pressed and not of the cell the pointer had
    // reached.
    EXPECT_EQ(dragged, std::vector<int>{3});
    EXPECT_EQ(form->ListBox1->ItemIndex(), 3) << "moving onto another cell drags, it does not select";

    // Files dragged from other programs are still taken.
    QMimeData files;
    // The event keeps just a pointer to the data, so files has to outlive it.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/grid/other.dll"))});
    QDragEnterEvent enter(QPoint(700, 50), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
}

// A menu entry as a user sees it. The comparison covers text, keys and state together, and the
// output operator lets a failed comparison print entries such as "Kopiuj [Ctrl+C] on".
struct MenuEntry {
    std::string text;
    std::string keys;
    bool enabled;
    friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
    friend std::ostream& operator<<(std::ostream& out, const MenuEntry& e)
    {
        return out << e.text << " [" << e.keys << "] " << (e.enabled ? "on" : "off");
    }
};

// Asks `target` for its context menu at `at` and reads the menu it shows
// (closed again by the test); empty when none shows.
std::vector<MenuEntry> ContextMenuOf(QWidget* target, QPoint at, QContextMenuEvent::Reason reason)
{
    std::vector<MenuEntry> entries;
    bool shown = false;
    // A menu that runs its own event loop holds up sendEvent until it closes, so it is read from a
    // timer that also fires inside that loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The flag keeps a second tick from adding the entries twice.
        if (!menu || shown)
            return;
        shown = true;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                entries.push_back({action->text().toStdString(),
                                   action->shortcut().toString(QKeySequence::PortableText).toStdString(),
                                   action->isEnabled()});
        // Closing the menu ends its loop and lets sendEvent return. The entries are copied to
        // strings before that, so nothing refers to the actions afterwards.
        menu->close();
    });
    poll.start(10);
    QContextMenuEvent event(reason, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    ProcessEvents();
    return entries;
}

TEST_F(GridTest, TheContextMenuOfACellSelectsItAndOffersWhatItCanDo)
{
    Open(8);
    // With five cells to a column, entry 6 is the second cell of the second column.
    const ui::TRect r = form->ListBox1->ItemRect(6);
    const QPoint at(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
    // In order: copy, save, save the icon as the file stores it, save every icon of the file, open
    // the file's folder. Other tests take entries by position from the menu itself, 2 for the
    // stored icon and 3 for every icon. Those positions count separators, which ContextMenuOf
    // leaves out.
    const std::vector<MenuEntry> all = {
        {"Kopiuj", "Ctrl+C", true},
        {"Zapisz…", "Ctrl+S", true},
        {"Zapisz ikonę w postaci z pliku…", "", true},
        {"Zapisz wszystkie ikony pliku…", "", true},
        {"Otwórz folder z plikiem", "", true},
    };
    EXPECT_EQ(ContextMenuOf(form->ListBox1->viewport(), at, QContextMenuEvent::Mouse), all);
    EXPECT_EQ(form->ListBox1->ItemIndex(), 6) << "the right button selects as the left does";
    EXPECT_EQ(PreviewRequests().back(), (Request{kFile, 6, 256})) << "and shows it";
    // From the keyboard, for the selected cell; on the preview too.
    EXPECT_EQ(ContextMenuOf(form->ListBox1.get(), QPoint(), QContextMenuEvent::Keyboard), all);
    EXPECT_EQ(ContextMenuOf(form->Image1.get(), QPoint(10, 10), QContextMenuEvent::Mouse), all);

    // Without a selection only saving (which explains itself) and the
    // folder are offered.
    Open(2);
    const std::vector<MenuEntry> none = {
        {"Kopiuj", "Ctrl+C", false},
        {"Zapisz…", "Ctrl+S", true},
        {"Zapisz ikonę w postaci z pliku…", "", false},
        {"Zapisz wszystkie ikony pliku…", "", true},
        {"Otwórz folder z plikiem", "", true},
    };
    EXPECT_EQ(ContextMenuOf(form->Image1.get(), QPoint(10, 10), QContextMenuEvent::Mouse), none);
}

TEST_F(GridTest, TheMenuCopiesSavesAndShowsTheFolder)
{
    Open(3);
    ClickEntry(1);
    // The clipboard is shared by the tests of this program, so an image left by an earlier one
    // would pass the check below.
    QGuiApplication::clipboard()->clear();
    // Looks an entry up by its visible text in a newly built menu that is not shown. A text that
    // matches no entry triggers nothing, and the expectation after the call then fails.
    const auto trigger = [&](const char* text) {
        const std::unique_ptr<QMenu> menu = form->IconMenu();
        for (QAction* action : menu->actions())
            if (action->text() == QString::fromUtf8(text))
                action->trigger();
        ProcessEvents();
    };
    trigger("Kopiuj");
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasImage());
    EXPECT_EQ(ImageOf(*copied).size(), QSize(256, 256));

    ModalAnswerer answerer;
    trigger("Zapisz…");
    EXPECT_EQ(answerer.savingDialogs, std::vector<bool>{true});

    std::vector<QUrl> shown;
    // Replaced so that no file manager is started. The returned value says whether the folder
    // could be shown, and false has to lead to a message box.
    form->OpenUrl = [&](const QUrl& url) {
        shown.push_back(url);
        return true;
    };
    trigger("Otwórz folder z plikiem");
    EXPECT_EQ(shown, std::vector<QUrl>{QUrl::fromLocalFile(QStringLiteral("/grid"))});
    form->OpenUrl = [](const QUrl&) { return false; };
    trigger("Otwórz folder z plikiem");
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Nie można pokazać folderu \"/grid\"");
}

// Runs `look` on each visible widget of type W that comes up while
// `action` runs (a modal box or menu), then closes it.
template <typename W>
std::vector<std::string> WhileShown(const std::function<void()>& action, const std::function<std::string(W*)>& look)
{
    // One text for each widget closed, in the order they came up, so the size also tells how many
    // were shown.
    std::vector<std::string> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        // topLevelWidgets returns its own copy of the list, so closing a widget inside the loop
        // does not disturb the iteration.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<W*>(widget); shown && shown->isVisible()) {
                seen.push_back(look(shown));
                shown->close();
            }
    });
    // An interval of 0 fires whenever an event loop has nothing else to do, including the loop of
    // a modal box or menu that action waits in. Without a tick there, action would not return.
    poll.start(0);
    action();
    poll.stop();
    return seen;
}

TEST_F(GridTest, ShiftF10OpensTheContextMenuAsTheMenuKeyDoes)
{
    Open(3);
    form->ListBox1->SetItemIndex(1);
    QApplication::setActiveWindow(form.get());
    form->ListBox1->setFocus();
    // The text of the first entry is enough to tell the icon menu from another popup. It is read
    // while the menu is still open.
    const auto menus = WhileShown<QMenu>(
        [&] { QTest::keyClick(form->ListBox1.get(), Qt::Key_F10, Qt::ShiftModifier); },
        [](QMenu* menu) { return menu->actions().value(0)->text().toStdString(); });
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], "Kopiuj");
}

TEST_F(GridTest, SavingEveryIconIsNotOfferedForAFileWithoutIcons)
{
    ModalAnswerer answerer;  // the no-icons warning
    Open(0);
    // The menu belongs to the returned pointer and is gone at the end of the statement, so its
    // action is read within the same expression.
    EXPECT_FALSE(form->IconMenu()->actions().at(3)->isEnabled());
    Open(2);
    EXPECT_TRUE(form->IconMenu()->actions().at(3)->isEnabled());
}

// A long save shows the busy cursor, and the closed dialog is painted
// away, before the icon is made.
TEST(LongSave, ShowsTheBusyCursorOnceTheDialogIsGone)
{
    // The starting values are those of a failed test: if the icon source is not called during the
    // save, busy stays false and dialogShown stays true.
    bool busy = false;
    bool dialogShown = true;
    bool saving = false;
    // Only index 0 yields an icon. The empty handle for index 1 ends the list, which gives the
    // single entry asserted below.
    TForm1 form(*ui::Application(), [&](const std::string&, int index, int size) {
        // The list and the preview ask for icons too, so the state is looked at only after the
        // file has been chosen.
        if (saving) {
            busy = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
            dialogShown = false;
            // A dialog object may still exist after it was closed, so what counts is whether one
            // is visible.
            for (QWidget* widget : QApplication::topLevelWidgets())
                dialogShown = dialogShown || (qobject_cast<QFileDialog*>(widget) && widget->isVisible());
        }
        return index < 1 ? MakeIcon(size, IconColor(0), CornerColor(0)) : gfx::IconHandle();
    });
    form.show();
    DropFiles(&form, {"/busy/icons.dll"});
    ASSERT_EQ(form.ListBox1->Items().Count(), 1);
    form.ListBox1->SetItemIndex(0);
    form.ListBox1Click(nullptr);
    const std::filesystem::path dir = fixtures::TempDir("busy");
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        ChooseInDialog(dialog, QString::fromStdString((dir / "a.bmp").string()));
        // Set from inside the dialog's handler, the last moment before the save goes on by itself.
        saving = true;
    };
    form.Button2->click();
    ProcessEvents();
    EXPECT_TRUE(answerer.boxes.empty());
    EXPECT_TRUE(busy) << "the wait cursor while the icon is made";
    EXPECT_FALSE(dialogShown);
    // A null override cursor means that the wait cursor was taken off again.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "and the usual one after";
    EXPECT_TRUE(std::filesystem::exists(dir / "a.bmp"));
    std::filesystem::remove_all(dir);
}

// A real library: icon 0 holds a 4-bit 16 and a 32-bit 48 image, icon 1
// a soft-edged 32-bit 32 and a PNG 256 image.
class RealLibraryTest : public testing::Test {
protected:
    void SetUp() override
    {
        using fixtures::SolidPicture;
        fixtures::WriteFile(library,
                            fixtures::PeFile(fixtures::IconGroupResources(
                                {{1, u"", {fixtures::DibImage(SolidPicture(16, 16, 0xFF2060C0), 4),
                                           fixtures::Dib32Image(SolidPicture(48, 48, 0xFF2060C0))}},
                                 {2, u"", {fixtures::Dib32Image(SolidPicture(32, 32, 0x80FF0000)),
                                           fixtures::PngImage(SolidPicture(256, 256, 0xFF20C060))}}})));
        // Built without an icon source of its own, so unlike the form of the LongSave test this
        // one reads its icons from the file on disk.
        form = std::make_unique<TForm1>(*ui::Application());
        form->show();
        form->activateWindow();
        DropFiles(form.get(), {library.string()});
        ASSERT_EQ(form->ListBox1->Items().Count(), 2);
    }
    void TearDown() override
    {
        // The window goes before the folder. It reports a library that disappears under it with a
        // message box, and there is no answerer left at this point.
        form.reset();
        std::filesystem::remove_all(dir);
    }

    std::filesystem::path dir = fixtures::TempDir("desktop");
    // Members are initialised in the order of their declaration, so library has to come after dir,
    // from which it is built.
    std::filesystem::path library = dir / "tips.dll";
    std::unique_ptr<TForm1> form;
};

TEST_F(RealLibraryTest, TheToolTipListsEachIconsImagesWithEdgeDepthAndPng)
{
    QWidget* viewport = form->ListBox1->viewport();
    // The help event is sent directly, which spares the wait for the pointer to rest over the
    // cell.
    const auto hover = [&](QPoint at) {
        QHelpEvent help(QEvent::ToolTip, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &help);
        ProcessEvents();
    };
    hover(QPoint(40, 90));  // second row: icon 1
    EXPECT_TRUE(QToolTip::isVisible());
    // The text gives the icon's number and its count of images, then for each image the edges and
    // the bit depth. PNG is added only where the image is stored as one.
    EXPECT_EQ(QToolTip::text().toStdString(), "Ikona nr 1: 2 obrazy\n32 × 32, 32 bity\n256 × 256, 32 bity, PNG");
    hover(QPoint(40, 30));
    EXPECT_EQ(QToolTip::text().toStdString(), "Ikona nr 0: 2 obrazy\n16 × 16, 4 bity\n48 × 48, 32 bity");

    // Past the last entry there is nothing to describe.
    hover(QPoint(300, 30));
    // QToolTip hides with a short delay, so the test waits up to two seconds instead of checking
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

TEST_F(RealLibraryTest, CopiedAndDraggedIconsKeepSoftAlphaStraightAsTheToolsRgbaPng)
{
    form->Edit1->SetText("32");
    QWidget* viewport = form->ListBox1->viewport();
    const ui::TRect r = form->ListBox1->ItemRect(1);
    Click(viewport, QPointF(r.Left + r.Width() / 2.0, r.Top + r.Height() / 2.0));
    ASSERT_EQ(form->ListBox1->ItemIndex(), 1);
    Chord(form->ListBox1.get(), Qt::Key_C);
    const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(copied && copied->hasImage());
    const QImage image = ImageOf(*copied);
    ASSERT_EQ(image.size(), QSize(32, 32));
    // The tolerance leaves room for rounding where colours are multiplied by their alpha and
    // divided again. An icon blended onto black would have a red of about 255 * 128 / 255 = 128,
    // far outside the 2 allowed.
    EXPECT_NEAR(qAlpha(image.pixel(10, 10)), 0x80, 1);
    EXPECT_NEAR(qRed(image.pixel(10, 10)), 0xFF, 2) << "not blended onto black";
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << "the picture's transparent border";
    ExpectRgbaPngOf(copied->data(QStringLiteral("image/png")), image);

    std::unique_ptr<QMimeData> dragged = form->ListBox1->OnStartDrag(form->ListBox1.get(), 1);
    ASSERT_TRUE(dragged);
    ASSERT_EQ(dragged->urls().size(), 1);
    const QString file = dragged->urls()[0].toLocalFile();
    EXPECT_EQ(QFileInfo(file).fileName(), QStringLiteral("tips-1-32.png"));
    QFile drop(file);
    ASSERT_TRUE(drop.open(QIODevice::ReadOnly));
    const QByteArray bytes = drop.readAll();
    // The clipboard was not touched in between, so copied is still valid. Copying and dragging
    // have to give the same bytes, not merely the same picture.
    EXPECT_EQ(bytes, copied->data(QStringLiteral("image/png")));
#ifdef SOWILAK_EXTRACT
    // The same file the command-line tool writes as its RGBA PNG.
    const std::filesystem::path tool = dir / "tool.png";
    // The arguments are the library, the icon's index, the edge and the output file. The shell
    // splits this line, so the single quotes keep paths with spaces whole, though a path holding a
    // single quote would break it.
    const std::string command = std::string(SOWILAK_EXTRACT) + " save '" + library.string() + "' 1 32 '" +
                                tool.string() + "' --type png32";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QFile written(QString::fromStdString(tool.string()));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), bytes);
#endif
}

#ifdef SOWILAK_EXTRACT
TEST_F(RealLibraryTest, TheMenuSavesAnIconAsTheFileStoresItAsTheToolExtractsIt)
{
    const ui::TRect r = form->ListBox1->ItemRect(1);
    Click(form->ListBox1->viewport(), QPointF(r.Left + r.Width() / 2.0, r.Top + r.Height() / 2.0));
    ASSERT_EQ(form->ListBox1->ItemIndex(), 1);
    ModalAnswerer answerer;
    QString suggested;
    QStringList filters;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        // The suggestion and the filters are read before a file is chosen, as choosing replaces
        // the suggested name.
        suggested = dialog->selectedFiles().value(0);
        filters = dialog->nameFilters();
        // The name is chosen without an extension, and the file is looked for as zapisana.ico, so
        // the save has to add it.
        ChooseInDialog(dialog, QString::fromStdString((dir / "zapisana").string()));
    };
    form->SaveStoredIcon();
    EXPECT_TRUE(answerer.boxes.empty());
    EXPECT_TRUE(suggested.endsWith(QStringLiteral("/tips-1.ico"))) << suggested.toStdString();
    EXPECT_EQ(filters, QStringList{QStringLiteral("Plik ikony (*.ico)")});
    const std::filesystem::path tool = dir / "tool.ico";
    const std::string command = std::string(SOWILAK_EXTRACT) + " extract '" + library.string() + "' 1 '" +
                                tool.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    QFile saved(QString::fromStdString((dir / "zapisana.ico").string()));
    QFile extracted(QString::fromStdString(tool.string()));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly) && extracted.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    EXPECT_EQ(bytes, extracted.readAll());
    EXPECT_TRUE(bytes.contains("\x89PNG")) << "the 256 image stays the stored PNG";

    // A file replaced since it was listed (another file of the same bytes
    // renamed over it): the save refuses, says so, and writes nothing.
    {
        const std::filesystem::path other = dir / "other.dll";
        std::filesystem::copy_file(library, other);
        // rename puts the other file under the old path in one step. The path does not go missing
        // in between, which would lead to the message for an unreadable file tested further down.
        std::filesystem::rename(other, library);
    }
    const int dialogs = answerer.fileDialogs;
    // A choice is prepared all the same: if the dialog did open, zapisana2.ico would be written
    // and the checks below would notice it.
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        ChooseInDialog(dialog, QString::fromStdString((dir / "zapisana2").string()));
    };
    form->IconMenu()->actions().at(2)->trigger();
    ProcessEvents();
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Nie można zapisać ikony 1 z pliku \"" + library.string() +
                                          "\": plik zmienił się od wczytania listy; otwórz go ponownie.");
    EXPECT_EQ(answerer.fileDialogs, dialogs) << "refused before the dialog";
    EXPECT_FALSE(std::filesystem::exists(dir / "zapisana2.ico"));
    // Emptied so that the next check again expects exactly one box.
    answerer.boxes.clear();

    // A file gone since it was listed: said so, nothing written.
    std::filesystem::remove(library);
    // A dialog that should not come up is rejected, so the test fails on the count instead of
    // waiting for an answer.
    answerer.onFileDialog = [&](QFileDialog* dialog) { dialog->reject(); };
    form->IconMenu()->actions().at(2)->trigger();
    ProcessEvents();
    ASSERT_EQ(answerer.boxes.size(), 1u);
    EXPECT_EQ(answerer.boxes[0].text, "Nie można zapisać ikony 1 z pliku \"" + library.string() +
                                          "\": nie można go odczytać.");
    EXPECT_EQ(answerer.fileDialogs, dialogs);
}
#endif

#ifdef SOWILAK_EXTRACT
// The path goes through Qt's own file name coding in place of UTF-8. A file that cannot be opened
// is recorded as a failure and read as empty, so two missing files compare equal but do not pass.
QByteArray ReadBytes(const std::filesystem::path& path)
{
    QFile file(QFile::decodeName(QByteArray::fromStdString(path.string())));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll();
}

TEST_F(RealLibraryTest, TheRgbaPngTypeAtAStoredPngsEdgeWritesTheToolsPng32Bytes)
{
    form->Edit1->SetText("256");
    const ui::TRect r = form->ListBox1->ItemRect(1);
    Click(form->ListBox1->viewport(), QPointF(r.Left + r.Width() / 2.0, r.Top + r.Height() / 2.0));
    ASSERT_EQ(form->ListBox1->ItemIndex(), 1);
    // Filter 5 is the RGBA PNG type, the counterpart of the tool's png32 used below. At an edge of
    // 256 the library already holds a PNG, and both sides have to treat it alike.
    form->SaveDialog1->FilterIndex = 5;
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        ChooseInDialog(dialog, QString::fromStdString((dir / "okno.png").string()));
    };
    form->Button2->click();
    ProcessEvents();
    EXPECT_TRUE(answerer.boxes.empty());
    const std::filesystem::path tool = dir / "tool.png";
    const std::string command = std::string(SOWILAK_EXTRACT) + " save '" + library.string() + "' 1 256 '" +
                                tool.string() + "' --type png32";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(ReadBytes(dir / "okno.png"), ReadBytes(tool));
}

TEST_F(RealLibraryTest, AFileDeletedWhileShownKeepsItsPicturesAndSaysSoInPolish)
{
    const ui::TRect r = form->ListBox1->ItemRect(1);
    Click(form->ListBox1->viewport(), QPointF(r.Left + r.Width() / 2.0, r.Top + r.Height() / 2.0));
    ProcessEvents();
    // Both pictures are taken while the library still exists, as the measure for what has to stay
    // on the screen.
    const QImage cells = form->ListBox1->viewport()->grab().toImage();
    const QImage preview = form->Image1->grab().toImage();
    std::filesystem::remove(library);

    ModalAnswerer answerer;
    // This repaint happens with the file gone, so the cells have to be drawn from what was loaded
    // before.
    form->ListBox1->viewport()->update();
    ProcessEvents();
    // Each cell's icon, without the focus frame a box may take away.
    const QImage now = form->ListBox1->viewport()->grab().toImage();
    for (const int index : {0, 1}) {
        const ui::TRect cell = form->ListBox1->ItemRect(index);
        // The 48 pixel icon starts at 18, 6 within its cell, the same place the wheel test
        // samples.
        const QRect icon(cell.Left + 18, cell.Top + 6, 48, 48);
        EXPECT_EQ(now.copy(icon), cells.copy(icon)) << "cell " << index << " keeps what it showed";
    }
    const std::string lost = "Plik \"" + library.string() +
                             "\" został usunięty lub zmieniony po wczytaniu listy. Pokazane ikony pochodzą z "
                             "wczytanej wersji; otwórz plik ponownie, by zobaczyć obecną.";
    ASSERT_EQ(answerer.boxes.size(), 1u) << "told once";
    EXPECT_EQ(answerer.boxes[0].text, lost);
    EXPECT_EQ(answerer.boxes[0].caption, "Błąd pliku");

    const ui::TRect first = form->ListBox1->ItemRect(0);
    Click(form->ListBox1->viewport(), QPointF(first.Left + 5, first.Top + 5));
    ProcessEvents();
    // Cell 0 had not been shown in the preview before the file went, so the picture there is still
    // that of icon 1.
    EXPECT_EQ(form->Image1->grab().toImage(), preview) << "the preview keeps its icon";

    answerer.onFileDialog = [&](QFileDialog* dialog) {
        ChooseInDialog(dialog, QString::fromStdString((dir / "po.ico").string()));
    };
    form->Button2->click();
    ProcessEvents();
    // The first box came with the repaint and the second with the attempt to save. The count
    // covers the click on cell 0 as well.
    ASSERT_EQ(answerer.boxes.size(), 2u);
    EXPECT_EQ(answerer.boxes[1].text, lost) << "not the writer's complaint about an empty icon";
    EXPECT_FALSE(std::filesystem::exists(dir / "po.ico"));
}
#endif

#ifdef SOWILAK_EXTRACT
// Keyed by name, so two folders compare equal when they hold the same names with the same bytes,
// whatever order the directory lists them in. A file that cannot be opened is recorded as a
// failure.
std::map<std::string, QByteArray> FilesIn(const std::filesystem::path& folder)
{
    std::map<std::string, QByteArray> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        QFile file(QString::fromStdString(entry.path().string()));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        files[entry.path().filename().string()] = file.readAll();
    }
    return files;
}

TEST_F(RealLibraryTest, TheMenuSavesEveryIconAsTheToolsAllDoesOrNothingWhenCancelled)
{
    const std::filesystem::path window = dir / "okno";
    const std::filesystem::path tool = dir / "narzedzie";
    // Only the window's folder is made here; the tool is given a path that does not exist yet.
    std::filesystem::create_directories(window);
    ModalAnswerer answerer;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
        ChooseInDialog(dialog, QString::fromStdString(window.string()));
    };
    // Cancelled at the first step: nothing is written, not even a
    // temporary file.
    QTimer cancel;
    // The progress dialog runs while SaveEveryIcon is still at work, so it can be cancelled only
    // from a timer that fires in between.
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget); progress && progress->isVisible())
                progress->cancel();
    });
    cancel.start(0);
    form->SaveEveryIcon();
    // Stopped before the second save, which would otherwise be cancelled as well.
    cancel.stop();
    EXPECT_TRUE(answerer.boxes.empty());
    EXPECT_TRUE(std::filesystem::is_empty(window));

    form->SaveEveryIcon();
    EXPECT_TRUE(answerer.boxes.empty());
    // One folder dialog for the cancelled save and one for the completed save.
    EXPECT_EQ(answerer.fileDialogs, 2);
    const std::string command =
        std::string(SOWILAK_EXTRACT) + " all '" + library.string() + "' '" + tool.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const auto written = FilesIn(window);
    EXPECT_EQ(written.size(), 4u) << "icon 0 at 16 and 48, icon 1 at 32 and 256";
    EXPECT_TRUE(written.count("tips-1-256.png"));
    EXPECT_EQ(written, FilesIn(tool));
}
// A library of many icons and of cursors, opened in the window.
class ManyIconsTest : public testing::Test {
protected:
    void Open(const std::string& name, int icons, int cursors)
    {
        using fixtures::SolidPicture;
        std::vector<fixtures::IconGroup> groups;
        // Resource ids start at 1 while the window counts icons from 0. The index goes into the
        // colour, so no two icons have the same picture.
        for (int i = 0; i < icons; ++i)
            groups.push_back({static_cast<uint16_t>(i + 1), u"",
                              {fixtures::Dib32Image(SolidPicture(16, 16, 0xFF000000u | static_cast<uint32_t>(i)))}});
        std::vector<fixtures::Resource> resources;
        if (cursors > 0) {
            std::vector<fixtures::CursorGroup> cursorGroups;
            for (int i = 0; i < cursors; ++i)
                cursorGroups.push_back({static_cast<uint16_t>(i + 1),
                                        {{fixtures::Dib32Image(SolidPicture(32, 32, 0xFF00FF00u)), 3, 4},
                                         {fixtures::PngImage(SolidPicture(48, 48, 0xC0FF0000u))}}});
            resources = fixtures::CursorGroupResources(cursorGroups);
        }
        for (auto& resource : fixtures::IconGroupResources(groups))
            resources.push_back(std::move(resource));
        // Resource types have to be in ascending order in a PE file. Cursors use types 1 and 12
        // and icons 3 and 14, so appending alone gives 1, 12, 3, 14. The stable sort keeps the
        // order within a type as it was built.
        std::stable_sort(resources.begin(), resources.end(),
                         [](const fixtures::Resource& a, const fixtures::Resource& b) { return a.type < b.type; });
        library = dir / name;
        fixtures::WriteFile(library, fixtures::PeFile(resources));
        form = std::make_unique<TForm1>(*ui::Application());
        form->show();
        DropFiles(form.get(), {library.string()});
        // The list holds icons alone. Cursors add no entry to it, although SaveEveryIcon writes
        // them too.
        ASSERT_EQ(form->ListBox1->Items().Count(), icons);
        std::filesystem::create_directories(window);
        // Any file dialog chooses the window's folder unless a test puts another handler in its
        // place.
        answerer.onFileDialog = [&](QFileDialog* dialog) {
            ChooseInDialog(dialog, QString::fromStdString(window.string()));
        };
    }
    void TearDown() override
    {
        form.reset();
        std::filesystem::remove_all(dir);
    }
    std::vector<std::string> Names(const std::filesystem::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir = fixtures::TempDir("every");
    std::filesystem::path window = dir / "okno";
    std::filesystem::path library;
    std::unique_ptr<TForm1> form;
    // A member and not a local of the tests, so it is already there while Open drops the file on
    // the window.
    ModalAnswerer answerer;
};

TEST_F(ManyIconsTest, ACancelOrAFailureLateInALongSaveLeavesNoFileOfIt)
{
    Open("many.dll", 300, 0);
    // Cancelled well past the first few hundred files.
    std::string title, label;
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<QProgressDialog*>(widget);
                progress && progress->isVisible() && progress->value() >= 280) {
                // Title and label are read before the cancel, since the dialog may be gone
                // afterwards.
                title = progress->windowTitle().toStdString();
                label = progress->labelText().toStdString();
                progress->cancel();
            }
    });
    cancel.start(0);
    form->SaveEveryIcon();
    cancel.stop();
    EXPECT_TRUE(answerer.boxes.empty());
    // By then the save was at step 280 or later of 300 icons, so whatever had been written had to
    // be taken back.
    EXPECT_EQ(Names(window), std::vector<std::string>{}) << "neither files nor temporaries";
    EXPECT_EQ(title, "Zapisywanie ikon");
    // The label has to tell the user that cancelling leaves no file behind.
    EXPECT_NE(label.find("nie zostawi żadnego pliku"), std::string::npos) << label;

    // A name late in the set that cannot be written: the error, and no
    // file of the set.
    std::filesystem::create_directories(window / "many-290-16.png");
    // A folder already has the name that icon 290 needs, so its file cannot be put in place. The
    // error leaves SaveEveryIcon as an exception, and the folder is all that may remain.
    EXPECT_ANY_THROW(form->SaveEveryIcon());
    EXPECT_EQ(Names(window), std::vector<std::string>{"many-290-16.png"});
}

TEST_F(ManyIconsTest, EveryIconIncludesTheCursorsNamedAsTheToolsAllNamesThem)
{
    Open("kursory.dll", 2, 2);
    form->SaveEveryIcon();
    EXPECT_TRUE(answerer.boxes.empty());
    const std::filesystem::path tool = dir / "narzedzie";
    const std::string command =
        std::string(SOWILAK_EXTRACT) + " all '" + library.string() + "' '" + tool.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // Two icons of one image and two cursors of two make six files. Cursors are numbered on their
    // own with a c before the number, so icon 0 and cursor 0 do not meet under one name.
    EXPECT_EQ(Names(window), (std::vector<std::string>{"kursory-0-16.png", "kursory-1-16.png", "kursory-c0-32.png",
                                                       "kursory-c0-48.png", "kursory-c1-32.png", "kursory-c1-48.png"}));
    EXPECT_EQ(FilesIn(window), FilesIn(tool));
}

TEST_F(ManyIconsTest, ANameThatIsNotUtf8KeepsItsBytesInEveryFileMadeFromIt)
{
    // In UTF-8 the byte F3 begins a sequence of four, and n cannot continue it. Decoding the name
    // as UTF-8 and encoding it again would therefore not give the same bytes.
    const std::string name = "ik\xf3ny.dll";  // ISO 8859-2
    Open(name, 1, 0);
    ASSERT_EQ(form->CurrentFileName(), library.string());
    form->SaveEveryIcon();
    EXPECT_EQ(Names(window), std::vector<std::string>{"ik\xf3ny-0-16.png"});

    form->ListBox1->SetItemIndex(0);
    std::filesystem::path folder;
    answerer.onFileDialog = [&](QFileDialog* dialog) {
        // Taken as offered, as Enter takes it.
        const QString offered = dialog->selectedFiles().value(0);
        // encodeName turns the offered path back into the bytes the file system uses. The folder
        // is taken from the offer, so the test need not know where the dialog starts.
        folder = QFile::encodeName(QFileInfo(offered).absolutePath()).toStdString();
        ChooseInDialog(dialog, offered);
    };
    form->SaveStoredIcon();
    EXPECT_TRUE(answerer.boxes.empty());
    // The offered name went through the dialog as a QString, and the file on disk still has to
    // carry the single byte F3.
    EXPECT_TRUE(std::filesystem::exists(folder / "ik\xf3ny-0.ico"));
}
#endif

}  // namespace
}  // namespace guitest
