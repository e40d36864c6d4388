// tavrino FOLDER on Windows, as Explorer and a console pass it: the program started again as a
// child with each command line exactly as Windows hands it over (CreateProcessW), entering FOLDER
// as the program does, and saying where it went.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <gtest/gtest.h>

#include "app/CommandLine.h"
#include "platform/vcl/Forms.h"

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& APath)
{
    const std::u8string text = APath.u8string();
    return {text.begin(), text.end()};
}

const char* const ChildVariable = "TAVRINO_TEST_ENTER_FOLDER";  // the file the child says where it went in

// The child's own command line is the case's, with nothing before FOLDER, as the program's is; and
// as in the program, the framework takes Qt's options out of it first.
int EnterAndSay(int argc, char** argv, const char* AReport)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        _putenv_s("QT_QPA_PLATFORM", "offscreen");
    TApplication application(argc, argv);
    const auto refused = EnterFolder(argc, argv);
    std::ofstream(fs::path(AReport), std::ios::binary) << (refused ? "" : Utf8(fs::current_path()));
    return refused.value_or(0);
}

struct Entered {
    DWORD Status = 99;
    std::string Folder;  // UTF-8
};

Entered StartWith(const std::wstring& AArguments)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const fs::path report = fs::temp_directory_path() / ("tavrino-entered-" + std::to_string(GetCurrentProcessId()));
    fs::remove(report);
    std::wstring line = L"\"" + std::wstring(self) + L"\" " + AArguments;
    SetEnvironmentVariableW(L"TAVRINO_TEST_ENTER_FOLDER", report.c_str());
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child {};
    Entered entered;
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child)) {
        WaitForSingleObject(child.hProcess, 60000);
        GetExitCodeProcess(child.hProcess, &entered.Status);
        CloseHandle(child.hThread);
        CloseHandle(child.hProcess);
    }
    SetEnvironmentVariableW(L"TAVRINO_TEST_ENTER_FOLDER", nullptr);
    std::ifstream said(report, std::ios::binary);
    entered.Folder.assign(std::istreambuf_iterator<char>(said), {});
    said.close();
    fs::remove(report);
    return entered;
}

}  // namespace

TEST(CommandLine, EntersAFolderNamedInAnyLanguageAsWindowsPassesIt)
{
    // German and Russian letters: no one code page has both, so only the command line's UTF-16 holds them.
    const fs::path folder = fs::temp_directory_path() / L"Kl\u00e4nge \u0437\u0432\u0443\u043a\u0438";
    fs::create_directories(folder);
    const std::wstring named = folder.wstring();
    const std::string expected = Utf8(fs::canonical(folder));
    struct Case {
        std::wstring Arguments;
        DWORD Status;
        std::string Folder;
    };
    const Case cases[] = {
        {L"\"" + named + L"\"", 0, expected},
        {L"\"" + named + L"\\\"", 0, expected},  // quoted with its last backslash, as Explorer passes a drive
        {L"-platform offscreen \"" + named + L"\"", 0, expected},  // Qt's options before it
        {L"\"" + named + L"\\missing\"", 1, ""},
        {L"--loud", 2, ""},
    };
    for (const Case& c : cases) {
        const Entered entered = StartWith(c.Arguments);
        EXPECT_EQ(entered.Status, c.Status) << Utf8(c.Arguments);
        EXPECT_EQ(entered.Folder, c.Folder) << Utf8(c.Arguments);
    }
    fs::remove_all(folder);
}

int main(int argc, char** argv)
{
    if (const char* report = std::getenv(ChildVariable))
        return EnterAndSay(argc, argv, report);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
