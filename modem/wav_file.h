// WAV files for the modem: any rate and channel count in (WAV, Wave64, RF64 and the
// other formats libsndfile reads), mixed to mono and brought to the modem's 8000 Hz;
// written as 8000 Hz mono 16-bit PCM.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kavel {

// A whole WAV file as 8000 Hz mono samples in [-1, 1]. False with a one-line
// reason (naming the file) in *error when it cannot be read.
bool ReadWav(const std::string& path, std::vector<float>* samples, std::string* error);

// A WAV file read block by block (for hour-long recordings and playback).
class WavReader {
 public:
  ~WavReader();
  // Opens path; nullptr with a one-line reason in *error.
  static std::unique_ptr<WavReader> Open(const std::string& path, std::string* error);
  // Fills out with 8000 Hz mono samples; returns how many (0 at the end). On a read
  // error returns 0 and error() names it.
  size_t Read(std::span<float> out);
  const std::string& error() const { return error_; }
  // One line, naming the file, when its header claims much less audio than the file
  // holds (only the claimed part is read); empty otherwise. For standard error.
  const std::string& warning() const { return warning_; }

 private:
  struct Impl;
  explicit WavReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::string error_;
  std::string warning_;
};

// Writes 8000 Hz mono 16-bit samples block by block: value * 32768 rounded to the
// nearest step, clipped to the 16-bit range.
class WavWriter {
 public:
  ~WavWriter();  // closes, as Close() does
  static std::unique_ptr<WavWriter> Create(const std::string& path, std::string* error);
  bool Write(std::span<const float> samples, std::string* error);
  // Finishes the header and closes; false with a reason. Safe more than once.
  bool Close(std::string* error);

 private:
  struct Impl;
  explicit WavWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A whole buffer as one file.
bool WriteWav(const std::string& path, std::span<const float> samples, std::string* error);

}  // namespace kavel
