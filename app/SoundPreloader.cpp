#include "app/SoundPreloader.h"

#include <QDir>
#include <QFile>

#include "app/SoundCode.h"
#include "audio/SoundLoader.h"

SoundPreloader::SoundPreloader()
{
    QObject::connect(&FWatcher, &QFileSystemWatcher::directoryChanged, [this] { Scan(); });
    QObject::connect(&FWatcher, &QFileSystemWatcher::fileChanged, [this] { Scan(); });
    // By ".", not by the folder's name, which Qt cannot give back for a name that is not UTF-8.
    FWatcher.addPath(".");
    Scan();
}

// A file the loader has kept as it is now is not read again, so a scan costs a look at each name.
void SoundPreloader::Scan()
{
    const QStringList names = QDir(".").entryList({"*.wav"}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const std::string file = QFile::encodeName(name).toStdString();
        if (!IsSoundCode(file.substr(0, file.size() - 4)))
            continue;
        // A file replaced by another under its name drops out of the watch; adding it again is free.
        FWatcher.addPath(name);
        SoundLoader::Instance().Load(file);
    }
}
