// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "platform/shell/drop_files.h"

namespace {

// Runs each row's list through FileNamesFromUriList and expects exactly the given names, in order.
// A rejected line drops only itself: the otherhost row still yields /y. Escapes decode to raw
// bytes, so %FF need not form valid UTF-8, while a malformed escape such as %zz stays as typed.
TEST(UriList, LocalFileUrisBecomeRawNames)
{
    // The path is 1 + 300 + 1 + 250 = 552 bytes, so a short fixed path buffer would cut it.
    const std::string longName = "/" + std::string(300, 'd') + "/" + std::string(250, 'f');
    struct Case {
        std::string list;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"file:///tmp/a%20b.ico\r\n", {"/tmp/a b.ico"}},
        {"file:///a\r\nfile:///b\r\nfile:///c", {"/a", "/b", "/c"}},
        {"# comment\r\nfile:///a\n", {"/a"}},
        {"file://localhost/x", {"/x"}},
        {"FILE://LocalHost/x", {"/x"}},
        {"file:/short", {"/short"}},
        {"file://otherhost/x\r\nfile:///y", {"/y"}},
        {"http://example.org/a.ico\r\nsmb://s/a", {}},
        {"file:///bytes%FF%fe%80", {"/bytes\xff\xfe\x80"}},
        {"file:///za%C5%BC%C3%B3%C5%82%C4%87", {"/zażółć"}},
        {"file:///bad%2", {"/bad%2"}},
        {"file:///bad%zz", {"/bad%zz"}},
        {"file:///nul%00name\r\nfile:///ok", {"/ok"}},
        {"file://", {}},
        {"file://localhost", {}},
        {"", {}},
        {"\r\n\r\n", {}},
        {"file://" + longName, {longName}},
    };
    // The message keeps 80 characters of the list, so a failing long row stays readable.
    for (const Case& c : cases)
        EXPECT_EQ(shell::FileNamesFromUriList(c.list), c.names) << c.list.substr(0, 80);
}

TEST(DropData, NamesArriveWholeAndTheDropIsFinishedOnce)
{
    const std::string longName = "/" + std::string(400, 'x');
    // Counters are compared as differences from this snapshot, so drops from earlier tests don't
    // matter. OpenDropCount is checked as an absolute value, so no earlier test may leave a drop
    // open.
    const shell::DropCounters before = shell::GetDropCounters();
    // The empty third name still counts, hence the 3 below.
    const shell::HDROP drop = shell::CreateDrop({"/a", longName, ""});
    ASSERT_NE(drop, 0u);
    EXPECT_EQ(shell::OpenDropCount(), 1u);
    EXPECT_EQ(shell::DragQueryFile(drop, shell::kDragQueryCount, nullptr), 3u);

    std::string name = "old";
    // The length is 1 + 400 = 401, with no terminator counted.
    EXPECT_EQ(shell::DragQueryFile(drop, 1, &name), 401u);
    EXPECT_EQ(name, longName);
    // Reading the short name after the long one shows that the string is replaced, with no tail
    // left over.
    EXPECT_EQ(shell::DragQueryFile(drop, 0, &name), 2u);
    EXPECT_EQ(name, "/a");
    EXPECT_EQ(shell::DragQueryFile(drop, 0, nullptr), 2u) << "length without a buffer";
    name = "kept";
    EXPECT_EQ(shell::DragQueryFile(drop, 3, &name), 0u);
    EXPECT_EQ(name, "kept") << "a bad index copies nothing";
    EXPECT_EQ(shell::DragQueryFile(drop + 1000, 0, &name), 0u);

    EXPECT_TRUE(shell::DragFinish(drop));
    EXPECT_FALSE(shell::DragFinish(drop)) << "a second finish is refused";
    // After DragFinish the handle can't be released as abandoned either, and this refusal must
    // leave the abandoned counter unchanged.
    EXPECT_FALSE(shell::ReleaseAbandonedDrop(drop));
    EXPECT_EQ(shell::DragQueryFile(drop, shell::kDragQueryCount, nullptr), 0u);
    EXPECT_EQ(shell::OpenDropCount(), 0u);

    const shell::DropCounters after = shell::GetDropCounters();
    EXPECT_EQ(after.created - before.created, 1u);
    EXPECT_EQ(after.finished - before.finished, 1u);
    EXPECT_EQ(after.finishRejected - before.finishRejected, 1u);
    EXPECT_EQ(after.abandoned, before.abandoned);

    // This drop ends through the other route, ReleaseAbandonedDrop, which adds to abandoned.
    const shell::HDROP forgotten = shell::CreateDrop({"/b"});
    EXPECT_NE(forgotten, drop) << "handles are not reused";
    EXPECT_TRUE(shell::ReleaseAbandonedDrop(forgotten));
    EXPECT_EQ(shell::GetDropCounters().abandoned - before.abandoned, 1u);
}

}  // namespace
