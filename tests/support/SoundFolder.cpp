/*
 * Makes a temporary folder and enters it, then returns to the former working directory and deletes
 * the folder when the object goes. The working directory is the whole process's, so objects that
 * overlap must end in reverse order.
 */
#include "tests/support/SoundFolder.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

#include <sndfile.h>

#include "scripts/tones/ToneFile.h"

std::string MakeTemporaryFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrino-test-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so pattern becomes the result.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    return pattern;
}

SoundFolder::SoundFolder(const std::string& AName)
    : FRoot(MakeTemporaryFolder()), FPath(AName.empty() ? FRoot : FRoot + "/" + AName),
      FPrevious(std::filesystem::current_path())
{
    // Without a name this folder exists already, which is no error here.
    std::filesystem::create_directory(FPath);
    std::filesystem::current_path(FPath);
}

SoundFolder::~SoundFolder()
{
    std::filesystem::current_path(FPrevious);
    std::filesystem::remove_all(FRoot);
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
