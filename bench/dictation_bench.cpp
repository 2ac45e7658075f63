// The dictation's conversion against its time limit: recordings of 1, 5 and 15 minutes
// (16-bit stereo at 22050 Hz, a tone with some noise) made into the MP4 file by the
// system's ffmpeg, as one recording and as three joined. The counter `limit_s` is the
// time limit the conversion gets for that length; each step must end well within it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>

#include "platform/program_folder.h"
#include "workstation/audio_device.h"
#include "workstation/dictation.h"

namespace {

std::string Samples(int64_t seconds) {
  std::string out;
  out.resize(static_cast<size_t>(seconds) * 22050 * 4);
  std::mt19937 noise(7);
  for (size_t i = 0; i + 3 < out.size(); i += 4) {
    const double t = static_cast<double>(i / 4) / 22050.0;
    const auto value = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 220 * t) + (noise() % 2000) - 1000);
    for (int channel = 0; channel < 2; ++channel) {
      out[i + 2 * channel] = static_cast<char>(value & 0xFF);
      out[i + 2 * channel + 1] = static_cast<char>((value >> 8) & 0xFF);
    }
  }
  return out;
}

void BM_DictationToMP4(benchmark::State& state) {
  const int64_t seconds = state.range(0);
  const int recordings = static_cast<int>(state.range(1));
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "vrk-dictation-bench" / "work";
  std::filesystem::create_directories(work);
  vrk::platform::SetProgramFolder(work.parent_path().string() + "/");
  std::vector<std::string> names;
  const std::string samples = Samples(seconds / recordings);
  for (int i = 1; i <= recordings; ++i) {
    names.push_back("Record" + std::to_string(i));
    vrk::WriteWavFile((work / (names.back() + ".wav")).string(), 22050, 2, samples);
  }
  const auto limit = vrk::ConverterTimeLimit(seconds);
  for (auto _ : state) {
    std::string message;
    if (!vrk::MakeDictationMP4(work.string() + "/", names, limit, message)) state.SkipWithError(message.c_str());
  }
  state.counters["limit_s"] = std::chrono::duration<double>(limit).count();
  std::filesystem::remove_all(work.parent_path());
}
BENCHMARK(BM_DictationToMP4)
    ->Args({60, 1})->Args({300, 1})->Args({300, 3})->Args({900, 1})
    ->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
