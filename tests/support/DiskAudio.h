#pragma once
/// What SDL's disk audio driver wrote: the samples actually sent to the output, so a test can
/// check which sound was heard, from where, and for how long.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

class DiskAudio {
public:
    /// Hears what is written from now on.
    DiskAudio();

    /// The output's first channel since this object was made.
    std::vector<float> Heard() const;

    /// Where in AHeard the sound ASound starts, searching from AFrom; none when it is not there.
    static std::optional<std::size_t> Find(const std::vector<float>& AHeard, const std::vector<float>& ASound,
                                           std::size_t AFrom = 0);
    /// Where ANew starts in AHeard, cutting off ACut, which was heard unbroken from AFrom on until
    /// then: ANew's first frames with the rest of ACut fading out under them as the output fades a
    /// sound it cuts off (CutFade), the rest of ANew alone. None when it is not heard so. With
    /// AEarlier, what fades may be ACut from up to that many frames before where it was cut off.
    static std::optional<std::size_t> FindCut(const std::vector<float>& AHeard, const std::vector<float>& ACut,
                                              const std::vector<float>& ANew, std::size_t AFrom = 0,
                                              std::size_t AEarlier = 0);
    /// The largest step between neighbouring samples of ASamples in [AFrom, ATo).
    static float LargestStep(const std::vector<float>& ASamples, std::size_t AFrom = 0,
                             std::size_t ATo = std::size_t(-1));
    /// How many frames of ASound are heard from AAt on, unbroken.
    static std::size_t HeardFrames(const std::vector<float>& AHeard, std::size_t AAt, const std::vector<float>& ASound);
    /// True when nothing but silence was heard in [AFrom, ATo).
    static bool Silent(const std::vector<float>& AHeard, std::size_t AFrom, std::size_t ATo);

    /// Handles window messages for AFor; true when nothing but silence was heard meanwhile.
    bool NothingHeardFor(std::chrono::milliseconds AFor) const;

    /// Handles window messages until the whole of ASound has been heard, or a generous time is up.
    bool WaitUntilHeard(const std::vector<float>& ASound) const;
    /// The same for ASound cutting off ACut, which fades out under its start (FindCut).
    bool WaitUntilHeardCutting(const std::vector<float>& ACut, const std::vector<float>& ASound) const;

    /// The file the tests' audio output writes to.
    static std::string File();
    /// Gives the test process's output a file in AScratch (unless the environment names one), and
    /// has it heard from the first sound on.
    static void SetUp(const std::string& AScratch);
    /// Everything the output wrote since it was last opened: it starts afresh at every opening.
    static std::string Written();

private:
    std::size_t FStart;
};
