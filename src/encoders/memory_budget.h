// SPDX-License-Identifier: MIT
#pragma once
// Whether a save fits in the memory this process can really have, asked
// before the pictures are allocated: an allocation the system cannot back
// ends in an abort or the OOM killer, neither of which names the file.

#include <cstdint>
#include <optional>
#include <string>

#include "encoders/save_pipeline.h"
#include "system/errors.h"
#include "system/memory_room.h"

namespace encoders {

// The probing lives with the system layer; the save's arithmetic here.
using sys::CurrentMemoryRoom;
using sys::GroupRoom;
using sys::MemoryRoom;

// The most memory a save at `edge` pixels of `type` holds at once: the
// icon, the export bitmap and the JPEG and PNG pictures (all made whatever
// the type) and the encoded file. The RGBA PNG (`rgba`) holds only the
// icon and the encoded file.
uint64_t SaveMemoryNeeded(int edge, FileType type, bool rgba = false);

// A save refused for want of memory: its edge, what it needs and what is
// left, in bytes.
struct MemoryShortage {
    int edge = 0;
    uint64_t needed = 0;
    uint64_t available = 0;
};

enum class Language { Polish, English };

// "Za mało pamięci, by zapisać ikonę w rozmiarze 16384 pikseli: ..." for
// the window, "not enough memory to save the icon at 16384 pixels: ..."
// for the tool.
std::string Describe(const MemoryShortage& shortage, Language language);

// Says the shortage in Polish, the window's language.
class ENotEnoughMemory : public sys::EOutOfResources {
public:
    explicit ENotEnoughMemory(const MemoryShortage& shortage)
        : sys::EOutOfResources(Describe(shortage, Language::Polish)), shortage_(shortage)
    {
    }
    const MemoryShortage& Shortage() const { return shortage_; }

private:
    MemoryShortage shortage_;
};

// Throws ENotEnoughMemory when the save cannot fit in `room`.
void CheckSaveMemory(int edge, FileType type, const MemoryRoom& room, bool rgba = false);
void CheckSaveMemory(int edge, FileType type, bool rgba = false);

}  // namespace encoders
