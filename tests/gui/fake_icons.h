// SPDX-License-Identifier: MIT
#pragma once
// Icons made in memory and a stand-in extractor that knows which icon
// numbers each path holds and records every request.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <QRgb>

#include "app/form1.h"

namespace guitest {

// An opaque colour for icon number k, different for every k below 64.
QRgb IconColor(int index);
// The colour of an icon's top-left pixel, to find its corner exactly.
QRgb CornerColor(int index);

// A size x size icon of one opaque colour; its top-left pixel has the
// corner colour and the pixel right of it is fully transparent.
gfx::IconHandle MakeIcon(int size, QRgb color, QRgb corner);

struct Request {
    std::string path;
    int index = 0;
    int size = 0;
    friend bool operator==(const Request&, const Request&) = default;
};

class FakeExtractor {
public:
    // Icon numbers each path holds; any other path holds none.
    std::map<std::string, std::set<int>> files;
    // When set, every request yields no icon.
    bool failAll = false;
    std::vector<Request> requests;

    // Answers with MakeIcon(size, IconColor(index), CornerColor(index)).
    TForm1::IconSource Source();
};

}  // namespace guitest
