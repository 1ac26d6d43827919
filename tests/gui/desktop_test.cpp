// SPDX-License-Identifier: MIT
// What a desktop user expects of the window beyond its description: the
// wheel over the grid, Enter on buttons, shortcuts, copying and dragging
// icons out, and the tool tip over a cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QWheelEvent>

#include "grid_fixture.h"

namespace guitest {
namespace {

void Wheel(QWidget* target, QPoint angle)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
    ProcessEvents(1);
}

void SendKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
    ProcessEvents();
}

TEST_F(GridTest, TheVerticalWheelScrollsTheGridOneColumnPerNotch)
{
    Open(60);  // twelve columns of five, seven shown
    QScrollBar* bar = form->ListBox1->horizontalScrollBar();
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
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(grid.pixel(18 + 24, row * 60 + 6 + 24), IconColor(5 + row));
    EXPECT_EQ(form->ListBox1->ItemIndex(), -1) << "scrolling selects nothing";
    EXPECT_TRUE(PreviewRequests().empty());

    // A sideways swipe still moves the list sideways.
    bar->setValue(0);
    Wheel(form->ListBox1->viewport(), QPoint(-120, 0));
    EXPECT_GT(bar->value(), 0);
}

TEST_F(GridTest, EnterAndReturnPressTheFocusedButtonOnly)
{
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.target->metaObject()->className() << " key " << c.key);
        c.target->setFocus();
        ModalAnswerer answerer;
        SendKey(c.target, c.key, c.modifiers);
        EXPECT_EQ(answerer.fileDialogs, c.dialogs);
        if (c.dialogs > 0) {
            EXPECT_EQ(answerer.savingDialogs.front(), c.saving);
        }
        EXPECT_TRUE(answerer.boxes.empty());
    }
}

}  // namespace
}  // namespace guitest
