// SPDX-License-Identifier: MIT
#include "app/image_hint.h"

namespace app {

// Words the tool tip of a grid cell, with nouns that agree with their counts in Polish.
// IconImagesHint builds the heading and one line per image, and calls PolishPlural for both the
// image count and the bit depth.
const char* PolishPlural(long long count, const char* one, const char* few, const char* many)
{
    if (count < 0)
        count = -count;
    if (count == 1)
        return one;
    const long long lastTwo = count % 100;
    // Both remainders are needed: 22 ends in 2 and takes `few`, while 12 also ends in 2 but falls
    // within 12 to 14 and takes `many`.
    const long long last = count % 10;
    if (last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14))
        return few;
    return many;
}

std::string IconImagesHint(int number, const std::vector<catalogue::ImageInfo>& images)
{
    if (images.empty())
        return {};
    const auto count = static_cast<long long>(images.size());
    std::string text = "Ikona nr " + std::to_string(number) + ": " + std::to_string(count) + " " +
                       PolishPlural(count, "obraz", "obrazy", "obrazów");
    for (const catalogue::ImageInfo& image : images) {
        // The line break comes first, so the text ends without one.
        text += "\n" + std::to_string(image.width) + " × " + std::to_string(image.height);
        // A PNG is decoded to 32 bits whatever its own depth, and the
        // tool's list says so too.
        if (const int depth = image.ChoiceDepth(); depth > 0)
            text += ", " + std::to_string(depth) + " " + PolishPlural(depth, "bit", "bity", "bitów");
        if (image.png)
            text += ", PNG";
    }
    return text;
}

}  // namespace app
