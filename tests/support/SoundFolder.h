#pragma once
/// A working directory of sound files for a test: made fresh, entered, and left afterwards.

#include <string>
#include <vector>

class SoundFolder {
public:
    /// With AName, the folder is one of that name inside a fresh one.
    explicit SoundFolder(const std::string& AName = "");
    ~SoundFolder();
    SoundFolder(const SoundFolder&) = delete;
    SoundFolder& operator=(const SoundFolder&) = delete;

    /// Writes ASamples as the WAV file AName, exactly (as float samples), and returns them. With
    /// AChannels, each sample stands in every channel.
    std::vector<float> Add(const std::string& AName, const std::vector<float>& ASamples, int AChannels = 1);
    /// Writes AContent as the file AName, byte for byte.
    void AddBytes(const std::string& AName, const std::string& AContent);

    const std::string& Path() const { return FPath; }

private:
    std::string FRoot;
    std::string FPath;
    std::string FPrevious;
};

/// A fresh folder of the test process's own, removed when the process ends.
std::string MakeTemporaryFolder();
