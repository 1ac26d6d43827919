// SPDX-License-Identifier: MIT
// libFuzzer target over the Xcursor reader (wincursor's input): the table,
// each image's header, its pixels against the file's end. What it reads
// must be what the writer accepts, and written again must read back the
// same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <variant>

#include "encoders/xcursor_file.h"
#include "system/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto read = encoders::DecodeXcursor(sys::ByteView(data, size));
    const auto* frames = std::get_if<std::vector<encoders::CursorFrame>>(&read);
    if (!frames)
        return 0;
    std::vector<uint8_t> again;
    try {
        again = encoders::EncodeXcursor(*frames);
    } catch (const sys::Exception&) {
        std::abort();  // the reader took what the writer refuses
    }
    const auto reread = encoders::DecodeXcursor(sys::ByteView(again.data(), again.size()));
    const auto* same = std::get_if<std::vector<encoders::CursorFrame>>(&reread);
    if (!same || same->size() != frames->size())
        std::abort();
    for (size_t i = 0; i < frames->size(); ++i) {
        const auto& a = (*frames)[i];
        const auto& b = (*same)[i];
        if (a.nominal != b.nominal || a.width != b.width || a.height != b.height || a.xhot != b.xhot ||
            a.yhot != b.yhot || a.delayMs != b.delayMs || a.argb != b.argb)
            std::abort();
    }
    return 0;
}
