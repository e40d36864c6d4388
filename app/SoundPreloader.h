#pragma once
/// Keeps the working directory's sounds decoded before their codes arrive, so that the first press
/// of a button sounds as fast as a repeat: every file named after a sound code, at start and
/// whenever one appears or changes. Nothing polls: the folder and its sounds are watched through
/// inotify, so an idle program stays asleep.
///
/// The folder is followed by its path, too: one removed and made again under the same name (a
/// new copy of the sounds dragged over the old), or replaced by another, is entered again, since
/// the old one plays nothing any more. One that is only renamed is kept.

#include <filesystem>

#include <QFileSystemWatcher>

class SoundPreloader {
public:
    SoundPreloader();

private:
    void Scan();
    void FollowFolder();
    void Watch();

    QFileSystemWatcher FWatcher;
    std::filesystem::path FFolder;  // as it was entered, for a folder made again under its name
    bool FSaidRemoved = false;
};
