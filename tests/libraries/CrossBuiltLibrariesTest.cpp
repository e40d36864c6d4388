// The libraries the Windows build links with, as scripts/win64-deps cross-builds them from Debian's
// sources: their DLLs found as the program finds those deployed beside it, and each with what the
// engine and its tests take of it (a WAV file, a rate converter, SDL's channel mapping and disk
// driver, Qt's platform plugins found where Qt was put).

#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <QFileInfo>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <SDL.h>
#include <gtest/gtest.h>
#include <samplerate.h>
#include <sndfile.h>

namespace {

// This only joins the name to the system's temporary folder and creates nothing. The file appears
// when a library writes it, and the test that asked for the path removes it at its end.
std::filesystem::path ScratchFile(const char* AName)
{
    return std::filesystem::temp_directory_path() / AName;
}

TEST(CrossBuiltLibraries, SndfileWritesAWavFileAndReadsItBackAsFloats)
{
    const std::string path = ScratchFile("tavrino-libraries.wav").string();
    // For writing, libsndfile needs the rate, channels and format filled in; the rest stays zero.
    SF_INFO format{};
    format.samplerate = 44100;
    format.channels = 1;
    format.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    std::vector<short> written{0, 16384, -16384, 32767};
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &format);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_write_short(file, written.data(), sf_count_t(written.size())), sf_count_t(written.size()));
    // Closing completes the WAV header and writes out what is buffered, so it must come before the
    // file is opened again.
    sf_close(file);

    // A fresh, zeroed structure: libsndfile wants the format field at 0 when it opens a file such
    // as a WAV for reading, and fills in the rest from the header.
    SF_INFO read{};
    file = sf_open(path.c_str(), SFM_READ, &read);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(read.samplerate, 44100);
    EXPECT_EQ(read.frames, sf_count_t(written.size()));
    std::vector<float> samples(written.size());
    EXPECT_EQ(sf_read_float(file, samples.data(), sf_count_t(samples.size())), sf_count_t(samples.size()));
    sf_close(file);
    // Reading as floats scales 16-bit samples by 32768: 16384 / 32768 = 0.5.
    EXPECT_FLOAT_EQ(samples[1], 0.5f);
    EXPECT_FLOAT_EQ(samples[2], -0.5f);
    std::filesystem::remove(path);
}

TEST(CrossBuiltLibraries, SamplerateConvertsARate)
{
    // A tenth of a second at 44100 Hz is 4410 frames, which becomes about 4800 at 48000 Hz; room
    // for 6000 keeps the output from being cut short.
    std::vector<float> in(4410, 0.25f), out(6000);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = long(in.size());
    data.data_out = out.data();
    data.output_frames = long(out.size());
    data.src_ratio = 48000.0 / 44100.0;
    ASSERT_EQ(src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1), 0);
    // The converter's filter may shift the exact count, so anything from 4736 to 4864 frames
    // passes.
    EXPECT_NEAR(double(data.output_frames_gen), 4800.0, 64.0);
}

TEST(CrossBuiltLibraries, SdlMapsChannelsAndPlaysToItsDiskDriver)
{
    const std::string path = ScratchFile("tavrino-libraries.raw").string();
    // Set before the device is opened, since the disk driver takes its file's name from here.
    SDL_setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    ASSERT_EQ(SDL_AudioInit("disk"), 0) << SDL_GetError();
    SDL_AudioSpec wanted{}, got{};
    wanted.freq = 48000;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 2;
    wanted.samples = 480;
    // With no changes allowed, the device takes exactly the wanted format. The callback left null
    // in the zeroed spec is what lets SDL_QueueAudio feed it.
    SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    ASSERT_NE(device, 0u) << SDL_GetError();

    // Rate and sample format are the same on both sides, so the stream only turns one channel into
    // two: 4800 floats in, 9600 out.
    SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, 1, 48000, AUDIO_F32SYS, 2, 48000);
    ASSERT_NE(stream, nullptr) << SDL_GetError();
    std::vector<float> mono(4800, 0.5f), stereo(2 * mono.size());
    ASSERT_EQ(SDL_AudioStreamPut(stream, mono.data(), int(mono.size() * sizeof(float))), 0);
    ASSERT_EQ(SDL_AudioStreamFlush(stream), 0);
    const int bytes = SDL_AudioStreamGet(stream, stereo.data(), int(stereo.size() * sizeof(float)));
    SDL_FreeAudioStream(stream);
    ASSERT_EQ(bytes, int(stereo.size() * sizeof(float)));
    EXPECT_FLOAT_EQ(stereo[0], 0.5f);
    EXPECT_FLOAT_EQ(stereo[1], 0.5f);

    ASSERT_EQ(SDL_QueueAudio(device, stereo.data(), Uint32(bytes)), 0);
    SDL_PauseAudioDevice(device, 0);
    // The queue holds a tenth of a second; the deadline only keeps a stalled driver from hanging
    // the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (SDL_GetQueuedAudioSize(device) > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // An empty queue means the samples were taken, not yet that they were written, so the device
    // is closed before the file is measured.
    SDL_CloseAudioDevice(device);
    SDL_AudioQuit();
    // The driver also writes silence whenever the queue is empty, so the file may be longer than
    // what was queued.
    EXPECT_GE(std::filesystem::file_size(path), std::uintmax_t(bytes));
    std::filesystem::remove(path);
}

TEST(CrossBuiltLibraries, QtFindsItsPlatformPluginsWhereItWasPut)
{
    // Qt picks its platform while the application object is constructed, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "libraries_tests";
    char* argv[] = {name, nullptr};
    QGuiApplication application(argc, argv);
    EXPECT_EQ(QGuiApplication::platformName(), "offscreen");
    const QString plugins = QLibraryInfo::path(QLibraryInfo::PluginsPath);
    // The offscreen plugin was loaded above; the one for real windows is only looked for on disk,
    // so no display is needed.
    EXPECT_TRUE(QFileInfo::exists(plugins + "/platforms/qwindows.dll")) << plugins.toStdString();
}

}  // namespace
