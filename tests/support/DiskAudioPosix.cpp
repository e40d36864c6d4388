/*
 * Points SDL's disk audio driver at a raw file through the environment and reads that file back
 * whole; one that cannot be opened reads as empty.
 */
#include "tests/support/DiskAudio.h"

#include <fstream>
#include <iterator>

#include <QByteArray>
#include <QtGlobal>

void DiskAudio::SetUp(const std::string& AScratch)
{
    if (!qEnvironmentVariableIsSet("SDL_DISKAUDIOFILE"))
        qputenv("SDL_DISKAUDIOFILE", QByteArray::fromStdString(AScratch + "/output.raw"));
}

std::string DiskAudio::Written()
{
    std::ifstream in(File(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
