// tools_support.h -- scratch directories and small helpers shared by the tool tests.
#pragma once

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tools_test {

// A fresh directory for one test, removed when the test ends.
class ScratchDir {
 public:
  ScratchDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "grotto_tools_" + std::to_string(::getpid()) + "_" + info->test_suite_name() + "_" + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;  // parameterised tests have slashes in their names
    path_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Period in bytes of the strongest repetition between `lo` and `hi` bytes, from the
// normalised autocorrelation of 8-bit unsigned samples x[from, from + span), refined
// between lags.
inline double PeriodOf(const std::vector<uint8_t>& x, size_t from, size_t span, double lo, double hi) {
  auto r = [&](int lag) {
    double xy = 0, xx = 0, yy = 0;
    for (size_t i = from; i < from + span; ++i) {
      double a = x[i] - 128.0, b = x[i + lag] - 128.0;
      xy += a * b, xx += a * a, yy += b * b;
    }
    return xy / std::sqrt(xx * yy + 1e-9);
  };
  int best = static_cast<int>(lo);
  for (int lag = static_cast<int>(lo); lag <= static_cast<int>(hi); ++lag)
    if (r(lag) > r(best)) best = lag;
  double a = r(best - 1), b = r(best), c = r(best + 1);
  return best + 0.5 * (a - c) / (a - 2 * b + c);
}

}  // namespace tools_test
