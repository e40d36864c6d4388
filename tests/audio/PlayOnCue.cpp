// Plays each sound file named on a line of standard input as it comes, and answers each line with
// the moment it called PlaySoundA (seconds since 1970, the clock a recorder of the output reads on
// the same machine); an empty line ends it. For a check outside the program that hears the output
// itself, as a sound server records it: under Wine, where the output is WASAPI's.

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>

#include "platform/win/mmsystem.h"

int main()
{
    std::string name;
    while (std::getline(std::cin, name) && !name.empty()) {
        if (!name.empty() && name.back() == '\r')
            name.pop_back();
        const auto at = std::chrono::system_clock::now().time_since_epoch();
        const BOOL played = PlaySoundA(name.c_str(), nullptr, SND_ASYNC | SND_FILENAME);
        std::printf("%s %.6f\n", played ? "played" : "refused", std::chrono::duration<double>(at).count());
        std::fflush(stdout);
    }
    return 0;
}
