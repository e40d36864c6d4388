#pragma once
/// The bench's ALSA sound card (bench/AlsaCard.cpp) as this process's default ALSA device: a
/// device that plays as a card does, with the clock, and tells what it played and when.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class AlsaCard {
public:
    /// AThroughPlug: ALSA's plug-in in front, converting whatever a player gives, as ALSA's default
    /// device is; without it the card itself, which takes only 16-bit stereo at 48 kHz, as a
    /// card's hw: device does. Made in AFolder, with an ALSA configuration there that is ALSA's
    /// whole (ALSA_CONFIG_PATH). AOneAtATime: the card is one player's at a time, as a card's hw:
    /// device is; a second one's opening is refused as busy.
    AlsaCard(const std::string& AFolder, bool AThroughPlug, bool AOneAtATime = false);
    ~AlsaCard();
    AlsaCard(const AlsaCard&) = delete;
    AlsaCard& operator=(const AlsaCard&) = delete;

    static constexpr int Rate = 48'000;

    struct Piece {
        double At = 0;                   // when its first frame plays, CLOCK_MONOTONIC seconds
        std::vector<std::int16_t> Left;  // its first channel
    };
    struct State {
        std::vector<Piece> Played;
        int Opened = 0;  // how many times a player has opened the card and played on it
        int Closed = 0;  // and closed it again
    };
    State Now() const;
    /// Waits until ACondition holds, or a generous time is up; whether it held.
    bool WaitFor(const std::function<bool(const State&)>& ACondition) const;

    /// What was heard, one frame of the first channel after another, with silence where the card
    /// had nothing to play; from the first piece on.
    static std::vector<std::int16_t> Heard(const std::vector<Piece>& APlayed);
    /// What the player wrote, one frame of the first channel after another, whenever it came.
    static std::vector<std::int16_t> Written(const std::vector<Piece>& APlayed);

private:
    void Listen();
    void TakePieces(std::vector<char>& APending);

    std::string FFifo;
    mutable std::mutex FMutex;
    mutable std::condition_variable FChanged;
    State FState;
    bool FStopping = false;
    std::thread FListener;
};
