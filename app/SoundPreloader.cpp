#include "app/SoundPreloader.h"

#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <utility>

#include <QDir>
#include <QFile>

#include "app/SoundCode.h"
#include "app/WorkingFolder.h"
#include "audio/SoundLoader.h"
#include "audio/SoundOutput.h"

SoundPreloader::SoundPreloader()
{
    std::error_code error;
    FFolder = std::filesystem::current_path(error);
    // By "." and "..", not by the folder's name, which Qt cannot give back for a name that is not UTF-8.
    QObject::connect(&FWatcher, &QFileSystemWatcher::directoryChanged, [this](const QString& APath) {
        if (APath == "..")
            FollowFolder();
        else
            Scan();
    });
    QObject::connect(&FWatcher, &QFileSystemWatcher::fileChanged, [this] { Scan(); });
    Watch();
    Scan();
}

void SoundPreloader::Watch()
{
    FWatcher.removePaths({".", ".."});
    FWatcher.addPath(".");
    if (MayRead(".."))
        FWatcher.addPath("..");
}

// A file the loader has kept as it is now is not read again, so a scan costs a look at each name.
void SoundPreloader::Scan()
{
    const QStringList names = QDir(".").entryList({"*.wav"}, QDir::Files | QDir::Hidden);
    std::vector<SoundFileIdentity> files;
    for (const QString& name : names) {
        const std::string file = QFile::encodeName(name).toStdString();
        if (!IsSoundCode(file.substr(0, file.size() - 4)))
            continue;
        if (struct stat status {}; stat(file.c_str(), &status) == 0)
            files.push_back(SoundFileIdentity::Of(status));
        // A file replaced by another under its name drops out of the watch; adding it again is free.
        FWatcher.addPath(name);
        SoundLoader::Instance().Load(file);
    }
    // The sounds of files gone from the folder (or of the folder it replaced) would otherwise keep
    // the room of those decoded ahead, which never let go of a kept sound.
    SoundOutput::Instance().Cache().KeepOnly(files);
}

// Something changed beside the folder: it may have been removed, or replaced under its name.
void SoundPreloader::FollowFolder()
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (FFolder.empty() || !fs::exists(".", error))
        return;
    if (!fs::is_directory(FFolder, error)) {
        if (WorkingFolderIsRemoved() && !std::exchange(FSaidRemoved, true))
            std::fprintf(stderr, "tavrino: the folder of sounds %s has been removed; its sounds play again once it is "
                                 "back\n", FFolder.string().c_str());
        return;  // and a folder that was only renamed is played from still
    }
    if (fs::equivalent(FFolder, ".", error) || error)
        return;
    fs::current_path(FFolder, error);
    if (error)
        return;
    FSaidRemoved = false;
    std::fprintf(stderr, "tavrino: the folder of sounds %s was made anew; its sounds play from the new one\n",
                 FFolder.string().c_str());
    Watch();
    Scan();
}
