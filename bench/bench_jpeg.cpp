// bench_jpeg: decode and encode throughput of an A4 300-dpi colour page
// through libLumivex's JPEG exports, once with libjpeg-turbo beside the
// library and once with the own codec only (a copy of the library in a
// folder without the link), printed as ratios to djpeg and cjpeg timed in
// the same run on the same page. SIMD is off throughout
// (JSIMD_FORCENONE=1), for the tools and for the library.
//
// Times are CPU times (the tools' whole processes; the library calls on
// the calling thread), so other load on the machine matters little.
//
// Usage: bench_jpeg [rounds]   (default 5; the best round of each counts)
#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"

namespace {

constexpr int kWidth = 2480;   // A4 at 300 dpi
constexpr int kHeight = 3508;
constexpr int kQualityWord = 0x0E;  // quality 92, first component 2x1
constexpr const char* kCjpegOptions = "-quality 92 -sample 2x1";

struct Library {
  std::string name;
  decltype(&JpegDecoder) decoder = nullptr;
  decltype(&JpegEncoder) encoder = nullptr;
  decltype(&FreeMemory) freeMemory = nullptr;
};

bool open(const std::string& path, const std::string& name, const std::string& settingsFolder, Library* lib) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
    return false;
  }
  auto initialize = reinterpret_cast<decltype(&InitializeLibEx2)>(dlsym(handle, "InitializeLibEx2"));
  auto setIniPath = reinterpret_cast<decltype(&SetLumivexINIPath)>(dlsym(handle, "SetLumivexINIPath"));
  if (setIniPath == nullptr) return false;
  // The library's own setting switches SIMD off (it would otherwise set
  // JSIMD_FORCENONE to 0 for the whole process).
  setIniPath(settingsFolder.c_str());
  lib->name = name;
  lib->decoder = reinterpret_cast<decltype(&JpegDecoder)>(dlsym(handle, "JpegDecoder"));
  lib->encoder = reinterpret_cast<decltype(&JpegEncoder)>(dlsym(handle, "JpegEncoder"));
  lib->freeMemory = reinterpret_cast<decltype(&FreeMemory)>(dlsym(handle, "FreeMemory"));
  if (initialize == nullptr || lib->decoder == nullptr || lib->encoder == nullptr || lib->freeMemory == nullptr)
    return false;
  initialize(nullptr, nullptr, nullptr, nullptr, nullptr);
  return true;
}

// A page with what scans have: smooth background, sharp edges, text.
std::vector<uint8_t> makePage() {
  std::vector<uint8_t> page(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int v[3] = {235 - y * 20 / kHeight, 232 - x * 15 / kWidth, 225};
      const int line = y % 40, cell = x % 18;
      if (y > 200 && line > 10 && line < 30 && cell > 2 && cell < 14 && ((x * 7 + y * 3) % 17) > 4)
        v[0] = v[1] = v[2] = 25 + (x % 5) * 4;
      if (y > 2000 && y < 2600 && x > 400 && x < 2000) {
        v[0] = (x * 255 / kWidth) & 0xFF;
        v[1] = (y * 255 / kHeight) & 0xFF;
        v[2] = ((x + y) / 13) & 0xFF;
      }
      uint8_t* p = page.data() + (size_t(y) * kWidth + x) * 3;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(v[c]);
    }
  return page;
}

// CPU time, not wall time: the machine may be busy with other work.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Best of `rounds` in-process runs, in CPU seconds.
double seconds(const std::function<bool()>& work, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double start = threadSeconds();
    if (!work()) return -1;
    best = std::min(best, threadSeconds() - start);
  }
  return best;
}

// Runs a shell command; its CPU time (user and system) in *cpu.
bool run(const std::string& command, double* cpu = nullptr) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  if (cpu != nullptr)
    *cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Best of `rounds` runs of a tool, in CPU seconds of the tool's process.
double toolSeconds(const std::string& command, int rounds) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    double cpu = 0;
    if (!run(command, &cpu)) return -1;
    best = std::min(best, cpu);
  }
  return best;
}

NIDATA encoderRecord() {
  NIDATA ni{};
  ni.InImage.ScanMode = 4;
  ni.InImage.BitsPerPixel = 24;
  ni.InImage.Pixel = kWidth;
  ni.InImage.Line = kHeight;
  ni.InImage.BytesPerLine = kWidth * 3;
  ni.InImage.XRes = ni.InImage.YRes = 300;
  ni.OutImage.Color.Compression = 2;
  ni.OutImage.Color.JPEGQuality = kQualityWord;
  return ni;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  setenv("JSIMD_FORCENONE", "1", 1);
  char folderTemplate[] = "/tmp/bench_jpeg_XXXXXX";
  if (mkdtemp(folderTemplate) == nullptr) return 1;
  const std::string folder = folderTemplate;
  const std::string ppm = folder + "/page.ppm", jpg = folder + "/page.jpg";
  const std::vector<uint8_t> page = makePage();
  {
    std::ofstream out(ppm, std::ios::binary);
    out << "P6\n" << kWidth << " " << kHeight << "\n255\n";
    out.write(reinterpret_cast<const char*>(page.data()), static_cast<std::streamsize>(page.size()));
  }
  if (!run("cjpeg " + std::string(kCjpegOptions) + " -outfile " + jpg + " " + ppm)) return 1;
  std::vector<uint8_t> stream;
  {
    std::ifstream in(jpg, std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::vector<Library> libs(2);
  const std::string ownFolder = folder + "/own";
  std::filesystem::create_directories(ownFolder);
  std::filesystem::copy_file(BENCH_LUMIVEX_LIBRARY, ownFolder + "/libLumivex.so");
  std::ofstream(folder + "/Lumivex.ini") << "[Lumivex]\nnLVEnableLibJpegSIMD=0\n";
  if (!open(BENCH_LUMIVEX_LIBRARY, "libjpeg path", folder, &libs[0]) ||
      !open(ownFolder + "/libLumivex.so", "own codec", folder, &libs[1]))
    return 1;
  const char* simd = std::getenv("JSIMD_FORCENONE");
  std::printf("JSIMD_FORCENONE=%s after the libraries' initialisation\n", simd != nullptr ? simd : "(unset)");

  // The tools read and write files; /dev/null keeps the output cheap.
  const double djpeg = toolSeconds("djpeg -outfile /dev/null " + jpg, rounds);
  const double cjpeg = toolSeconds("cjpeg " + std::string(kCjpegOptions) + " -outfile /dev/null " + ppm, rounds);
  const double megapixels = double(kWidth) * kHeight / 1e6;
  std::printf("A4 300 dpi colour page %dx%d, %zu byte stream, best of %d rounds, CPU time, SIMD off\n", kWidth,
              kHeight, stream.size(), rounds);
  std::printf("(the tools' times are whole runs: start, file read, output written to /dev/null)\n");
  std::printf("%-14s %-7s %9s %9s %16s\n", "", "", "ms", "MP/s", "ratio to tool");
  std::printf("%-14s %-7s %9.1f %9.1f %16s\n", "djpeg", "decode", djpeg * 1e3, megapixels / djpeg, "1.00");
  std::printf("%-14s %-7s %9.1f %9.1f %16s\n", "cjpeg", "encode", cjpeg * 1e3, megapixels / cjpeg, "1.00");
  double decodeTimes[2] = {}, encodeTimes[2] = {};
  for (int k = 0; k < 2; ++k) {
    const Library& lib = libs[k];
    decodeTimes[k] = seconds(
        [&] {
          NIDATA ni{};
          void* out = nullptr;
          unsigned long size = stream.size();
          long status = 0;
          const long r = lib.decoder(stream.data(), &out, &ni, &size, &status);
          lib.freeMemory(out);
          return r == 0;
        },
        rounds);
    encodeTimes[k] = seconds(
        [&] {
          NIDATA ni = encoderRecord();
          void* out = nullptr;
          unsigned long size = 0;
          long status = 0;
          const long r = lib.encoder(const_cast<uint8_t*>(page.data()), &out, &ni, &size, &status);
          lib.freeMemory(out);
          return r == 0;
        },
        rounds);
    std::printf("%-14s %-7s %9.1f %9.1f %16.2f\n", lib.name.c_str(), "decode", decodeTimes[k] * 1e3,
                megapixels / decodeTimes[k], decodeTimes[k] / djpeg);
    std::printf("%-14s %-7s %9.1f %9.1f %16.2f\n", lib.name.c_str(), "encode", encodeTimes[k] * 1e3,
                megapixels / encodeTimes[k], encodeTimes[k] / cjpeg);
  }
  std::printf("own codec against the libjpeg path: decode %.2fx, encode %.2fx the time\n",
              decodeTimes[1] / decodeTimes[0], encodeTimes[1] / encodeTimes[0]);
  std::filesystem::remove_all(folder);
  return 0;
}
