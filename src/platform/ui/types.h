// SPDX-License-Identifier: MIT
#pragma once
// Plain values shared by the window layer and the program: colours,
// rectangles, window messages, owner-draw states and message-box styles.

#include <cstdint>

#include <QObject>

#include "platform/graphics/colour.h"

namespace ui {

// Every control and handler sender is a Qt object.
using TObject = QObject;

using gfx::TColor;

constexpr TColor RGB(int r, int g, int b)
{
    return static_cast<TColor>((static_cast<uint32_t>(b & 0xFF) << 16) |
                               (static_cast<uint32_t>(g & 0xFF) << 8) |
                               static_cast<uint32_t>(r & 0xFF));
}

using gfx::clBlack;
inline constexpr TColor clWhite = RGB(255, 255, 255);
inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000u);
inline constexpr TColor clBtnFace = clSystemColor | 15;
inline constexpr TColor clWindow = clSystemColor | 5;
inline constexpr TColor clWindowText = clSystemColor | 8;
inline constexpr TColor clHighlight = clSystemColor | 13;
inline constexpr TColor clHighlightText = clSystemColor | 14;

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

// A window message as handed to a form's Dispatch.
struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

inline constexpr uint32_t WM_DROPFILES = 0x0233;

// Owner-draw state: one bit per member.
using TOwnerDrawState = uint16_t;
inline constexpr TOwnerDrawState odSelected = 1u << 0;
inline constexpr TOwnerDrawState odGrayed = 1u << 1;
inline constexpr TOwnerDrawState odDisabled = 1u << 2;
inline constexpr TOwnerDrawState odChecked = 1u << 3;
inline constexpr TOwnerDrawState odFocused = 1u << 4;

// Message-box styles and answers.
inline constexpr unsigned MB_OK = 0x00;
inline constexpr unsigned MB_OKCANCEL = 0x01;
inline constexpr unsigned MB_ABORTRETRYIGNORE = 0x02;
inline constexpr unsigned MB_YESNOCANCEL = 0x03;
inline constexpr unsigned MB_YESNO = 0x04;
inline constexpr unsigned MB_RETRYCANCEL = 0x05;
inline constexpr unsigned MB_ICONERROR = 0x10;
inline constexpr unsigned MB_ICONQUESTION = 0x20;
inline constexpr unsigned MB_ICONWARNING = 0x30;
inline constexpr unsigned MB_ICONINFORMATION = 0x40;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

}  // namespace ui
