#include "tests/support/SoundFolder.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <vector>

#include <QCoreApplication>
#include <sndfile.h>

#include "scripts/tones/ToneFile.h"

namespace {

// The folders a test made, removed when its process ends, whatever the test did with them; not by
// a child it forked, which ends first and would take them from under the test.
class MadeFolders {
public:
    void Add(const std::string& AFolder) { FFolders.push_back(AFolder); }
    ~MadeFolders()
    {
        if (QCoreApplication::applicationPid() != FMaker)
            return;
        for (const std::string& folder : FFolders) {
            std::error_code kept;  // still in use (on Windows, a file open in it)
            std::filesystem::remove_all(folder, kept);
        }
    }

private:
    qint64 FMaker = QCoreApplication::applicationPid();
    std::vector<std::string> FFolders;
};

}  // namespace

std::string MakeTemporaryFolder()
{
    static MadeFolders made;
    // As mkdtemp makes one, on every system: a name nobody holds, taken by making the folder, the
    // user's alone.
    std::random_device random;
    for (int tries = 0; tries < 100; ++tries) {
        char name[32];
        std::snprintf(name, sizeof name, "tavrino-test-%08x", unsigned(random()));
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / name;
        if (std::filesystem::create_directory(folder)) {
            std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
            made.Add(folder.string());
            return folder.string();
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

SoundFolder::SoundFolder(const std::string& AName)
    : FRoot(MakeTemporaryFolder()), FPath(AName.empty() ? FRoot : FRoot + "/" + AName),
      FPrevious(std::filesystem::current_path().string())
{
    std::filesystem::create_directory(FPath);
    std::filesystem::current_path(FPath);
}

SoundFolder::~SoundFolder()
{
    std::filesystem::current_path(FPrevious);
    // On Windows a folder cannot go while a file in it is open, as a sound still playing keeps its
    // file: it is left in the temporary folder then, rather than end the test with an exception.
    std::error_code kept;
    std::filesystem::remove_all(FRoot, kept);
}

std::vector<float> SoundFolder::Add(const std::string& AName, const std::vector<float>& ASamples, int AChannels)
{
    tones::WriteWav(FPath + "/" + AName, ASamples, SF_FORMAT_FLOAT, AChannels);
    return ASamples;
}

void SoundFolder::AddBytes(const std::string& AName, const std::string& AContent)
{
    std::ofstream(FPath + "/" + AName, std::ios::binary) << AContent;
}
