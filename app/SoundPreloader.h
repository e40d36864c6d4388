#pragma once
/// Keeps the working directory's sounds decoded before their codes arrive, so that the first press
/// of a button sounds as fast as a repeat: every file named after a sound code, at start and
/// whenever one appears or changes. Nothing polls: the folder and its sounds are watched through
/// inotify, so an idle program stays asleep.

#include <QFileSystemWatcher>

class SoundPreloader {
public:
    SoundPreloader();

private:
    void Scan();

    QFileSystemWatcher FWatcher;
};
