/*
 * Checks FileExists against real entries in a temporary folder, named by relative paths.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/vcl/SysUtils.h"
#include "tests/support/SoundFolder.h"

TEST(FileExists, IsTrueForRegularFilesAndLinksToThemOnly)
{
    SoundFolder folder;
    folder.AddBytes("a.wav", "x");
    std::filesystem::create_symlink("a.wav", "link.wav");
    // The link itself exists, but its target does not.
    std::filesystem::create_symlink("gone.wav", "dangling.wav");
    std::filesystem::create_directory("dir.wav");

    EXPECT_TRUE(FileExists("a.wav"));
    EXPECT_TRUE(FileExists("link.wav"));
    EXPECT_FALSE(FileExists("dangling.wav"));
    EXPECT_FALSE(FileExists("dir.wav"));
    EXPECT_FALSE(FileExists("missing.wav"));
    EXPECT_FALSE(FileExists(""));
    // Eight characters, the NUL included; read as a C string, it would be the existing "a.wav".
    EXPECT_FALSE(FileExists(std::string("a.wav\0.x", 8)));
}
