#include <filesystem>
#include <fstream>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/vcl/SysUtils.h"

// Windows' own rules: names in any case, in the ANSI code page (as PlaySoundA takes them), and
// device names that stand in every folder.
TEST(FileExists, IsTrueForRegularFilesOnlyAsWindowsNamesThem)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path folder = fs::temp_directory_path() / ("tavrino-file-exists-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder / "dir.wav");
    fs::current_path(folder);
    std::ofstream("a.wav") << "x";
    std::ofstream(L"\u00e9.wav") << "x";  // é, in Windows-1252 as in most Western code pages

    EXPECT_TRUE(FileExists("a.wav"));
    EXPECT_TRUE(FileExists("A.WAV"));
    if (GetACP() == 1252)
        EXPECT_TRUE(FileExists("\xe9.wav"));
    EXPECT_FALSE(FileExists("dir.wav"));
    EXPECT_FALSE(FileExists("missing.wav"));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists("con.wav"));
    EXPECT_FALSE(FileExists("nul.wav"));
    EXPECT_FALSE(FileExists("a*.wav"));
    EXPECT_FALSE(FileExists(std::string("a.wav\0.x", 8)));

    fs::current_path(previous);
    fs::remove_all(folder);
}
