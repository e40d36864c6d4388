// Preloaded into both players by bench.py. SDL's disk audio driver writes its file through stdio,
// whose 4 KB buffer holds every other 4 KB period back until the next one: the file then shows half
// the sounds a period late, whichever program plays them. Unbuffered, the file grows by each period
// the moment the driver hands it over.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using Fopen = FILE* (*)(const char*, const char*);

FILE* Unbuffered(FILE* file, const char* path) {
  const char* audio = std::getenv("SDL_DISKAUDIOFILE");
  if (file && audio && std::strcmp(path, audio) == 0) std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
  static const auto next = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen"));
  return Unbuffered(next(path, mode), path);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  static const auto next = reinterpret_cast<Fopen>(dlsym(RTLD_NEXT, "fopen64"));
  return Unbuffered(next(path, mode), path);
}
