// The file seam against what a hostile data folder can hold: links out of
// it, FIFOs, devices, folders, sparse giants, and a disk that fills up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/files.h"

using namespace platform;

namespace {

// Gives each test its own temporary tree: Data/ is the root handed to the file functions, and
// outside/ is a sibling that must not be reached through it. Both paths end in a slash, so names
// are simply appended.
class FilesTest : public ::testing::Test {
protected:
    std::string top, data, outside;

    void SetUp() override {
        char pattern[] = "/tmp/quorval-files-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        top = pattern;
        data = top + "/Data/";
        outside = top + "/outside/";
        ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    }
    void TearDown() override {
        // rm removes a symbolic link itself and does not follow it, so the targets of the links
        // made by the tests stay untouched.
        std::string command = "rm -rf '" + top + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }
    static void put(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // A missing file also reads as an empty string, so tests that need to know whether a file
    // exists ask pathTaken instead.
    static std::string text(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
};

TEST_F(FilesTest, ReadsOnlyRegularFilesThatStayInsideWithinTheBound) {
    put(data + "plain.txt", "hello");
    put(outside + "secret.txt", "secret");
    ASSERT_EQ(mkdir((data + "folder.vp").c_str(), 0755), 0);
    // An ordinary open of a FIFO for reading waits for a writer, and none ever comes here. The
    // time check in the loop is there for such a wait.
    ASSERT_EQ(mkfifo((data + "pipe.fp").c_str(), 0644), 0);
    ASSERT_EQ(symlink((outside + "secret.txt").c_str(), (data + "out.png").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "lnk").c_str()), 0);
    ASSERT_EQ(symlink("plain.txt", (data + "in.txt").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", (data + "font.fnt").c_str()), 0);
    ASSERT_EQ(symlink("/etc/passwd", (data + "passwd.obj").c_str()), 0);
    // 64 GB without a block on disk.
    int fd = open((data + "sparse.vp").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data. off_t is widened before the shift because 64
    // << 30 does not fit in an int.
    ASSERT_EQ(ftruncate(fd, off_t(64) << 30), 0);
    close(fd);

    // The kind of file is judged before its place: font.fnt leads out of the root to a device and
    // gives FileNotRegular, while out.png leads to a regular file outside and gives FileOutside.
    const struct {
        const char* name;
        int result;
        const char* content;
    } cases[] = {
        {"plain.txt", FileOk, "hello"},        {"in.txt", FileOk, "hello"},
        {"none.txt", FileMissing, ""},         {"folder.vp", FileNotRegular, ""},
        {"pipe.fp", FileNotRegular, ""},       {"font.fnt", FileNotRegular, ""},
        {"out.png", FileOutside, ""},          {"lnk/secret.txt", FileOutside, ""},
        {"passwd.obj", FileOutside, ""},       {"sparse.vp", FileTooLarge, ""},
        {"none/deeper.txt", FileMissing, ""},
    };
    for (const auto& c : cases) {
        std::string path = data + c.name;
        // Filled beforehand, so the empty content expected of a failed read shows that the old
        // bytes were cleared.
        std::vector<uint8_t> bytes{1, 2, 3};
        auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readFileBounded(path.c_str(), data.c_str(), 1 << 20, &bytes), c.result) << c.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.name << " blocked";
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.content) << c.name;
        // The probe must give the same answer as the read for each case, the size bound included.
        EXPECT_EQ(probeFile(path.c_str(), data.c_str(), 1 << 20), c.result) << c.name;
    }
    // Without a root only the kind and the size are judged.
    std::vector<uint8_t> bytes;
    EXPECT_EQ(readFileBounded((data + "out.png").c_str(), nullptr, 100, &bytes), FileOk);
    // The file has 5 bytes and the bound is 4. The vector still holds the 6 bytes of the previous
    // read, so it must be emptied on this failure too.
    EXPECT_EQ(readFileBounded((data + "plain.txt").c_str(), data.c_str(), 4, &bytes), FileTooLarge);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FilesTest, WritesTakeAFreeNameWholeOrReplaceOnlyWhenAsked) {
    std::string path = data + "screen1.png";
    EXPECT_EQ(writeFileAtomic(path.c_str(), "first", 5, false, data.c_str()), FileOk);
    EXPECT_EQ(text(path), "first");
    EXPECT_EQ(writeFileAtomic(path.c_str(), "second", 6, false, data.c_str()), FileExists);
    EXPECT_EQ(text(path), "first");
    EXPECT_EQ(writeFileAtomic(path.c_str(), "third", 5, true, data.c_str()), FileOk);
    EXPECT_EQ(text(path), "third");

    // Links are never written through, and no folder out of the root is written.
    ASSERT_EQ(symlink((outside + "victim.png").c_str(), (data + "link.png").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (data + "lnk").c_str()), 0);
    // Replacing is allowed in this call and the next, so the refusal comes from the link and not
    // from a name that is already taken.
    EXPECT_EQ(writeFileAtomic((data + "link.png").c_str(), "x", 1, true, data.c_str()), FileOutside);
    EXPECT_EQ(writeFileAtomic((data + "lnk/s.gfx").c_str(), "x", 1, true, data.c_str()), FileOutside);
    // victim.png never existed, so link.png dangles. A write that followed the link would have
    // created the file.
    EXPECT_FALSE(pathTaken((outside + "victim.png").c_str()));
    EXPECT_FALSE(pathTaken((outside + "s.gfx").c_str()));
    EXPECT_FALSE(writableInside((data + "link.png").c_str(), data.c_str()));
    EXPECT_FALSE(writableInside((data + "lnk/s.gfx").c_str(), data.c_str()));
    EXPECT_TRUE(writableInside((data + "new.png").c_str(), data.c_str()));
    // The name counts as taken although the link's target does not exist: pathTaken looks at the
    // link itself.
    EXPECT_TRUE(pathTaken((data + "link.png").c_str()));

    // Nothing but the written files is left in the folder.
    std::string listing = "ls -A '" + data + "' | tr '\\n' ' ' > '" + top + "/ls'";
    // ls -A also shows names that begin with a dot, so a leftover temporary file would appear. The
    // listing is written to the parent folder to keep it out of its own result.
    ASSERT_EQ(system(listing.c_str()), 0);
    EXPECT_EQ(text(top + "/ls"), "link.png lnk screen1.png ");
}

TEST_F(FilesTest, AFullDiskFailsTheWriteAndKeepsTheOldFile) {
    // A small tmpfs is the honest full disk; it needs the right to mount.
    std::string small = top + "/small";
    ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
    if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string path = small + "/map_00_lite.png";
    put(path, "the old lightmap");
    // 256 KiB cannot fit on a 64 KiB disk, so the write fails part way. The old file survives only
    // if the new content is not written over it directly.
    std::string big(256 * 1024, 'x');
    EXPECT_EQ(writeFileAtomic(path.c_str(), big.data(), big.size(), true, small.c_str()), FileWriteError);
    EXPECT_EQ(text(path), "the old lightmap");
    EXPECT_EQ(writeFileAtomic((small + "/screen1.png").c_str(), big.data(), big.size(), false, small.c_str()),
              FileWriteError);
    EXPECT_FALSE(pathTaken((small + "/screen1.png").c_str()));
    // The one entry allowed is the old lightmap; both failed writes must have removed what they
    // had begun.
    std::string count = "test $(ls -A '" + small + "' | wc -l) -eq 1";
    EXPECT_EQ(system(count.c_str()), 0) << "a temporary file was left behind";
    // Must come before TearDown, because rm cannot remove a folder that is still a mount point.
    umount(small.c_str());
}

}  // namespace
