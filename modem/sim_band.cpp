// Simulated band.
#include "modem/sim_band.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "alphabet/alphabet.h"
#include "link/contract.h"
#include "dsp/nco.h"
#include "platform/posix/posix_files.h"
#include "platform/program_dir.h"
#include "platform/quote.h"
#include "platform/regular_file.h"

namespace kavel {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kPreambleSymbols = 37;   // reversals before the text, for carrier detect
constexpr int kPostambleSymbols = 37;  // steady carrier after it
constexpr float kOwnLevel = 0.5f;      // the operator's signal as the band gives it back
// While the operator transmits, the rest of the band is heard as a transceiver's
// receiver gives it during transmission: far down (-30 dB), so that the operator reads
// their own signal even on top of a station. The gain moves smoothly (no clicks) and
// comes back a tenth of a second after the carrier has gone.
constexpr float kBandGainWhileTransmitting = 0.03f;
constexpr float kBandGainStep = 0.002f;  // per sample: about 60 ms from one to the other
constexpr uint32_t kBandHoldSamples = kModemSampleRate / 10;
constexpr size_t kMaxCodeLength = 10;

}  // namespace

bool LoadStationAlphabet(const std::string& path, std::array<uint16_t, 128>* codes,
                         std::string* error) {
  // The terminal's own reader, which opens only a regular file (a directory, FIFO or
  // device would fail the read, block it or never end) and reads only as far as the
  // 128 codes go; the stations refuse what is not a plain alphabet, where the terminal
  // reads what it can.
  PosixFileSystem files;
  Alphabet alphabet;
  int rc = 0;
  std::string complaint;
  const std::string name = QuoteForMessage(path);
  if (!LoadAlphabet(&files, path, &alphabet, &rc, &complaint)) {
    *error = "the alphabet for the simulated band: " + OpenFailureReason(path, rc);
    return false;
  }
  if (!complaint.empty()) {
    *error = "the alphabet file " + name + " " + complaint;
    return false;
  }
  *codes = alphabet.VaricodeEncode;
  return true;
}

// The same places the terminal looks, and like the terminal it passes over a name that
// is no regular file (a directory called alphabet.dat, say) for the next place. The
// modem may run where no platform is installed (kavel-modem), so the file system is
// asked directly.
bool LoadInstalledStationAlphabet(std::array<uint16_t, 128>* codes, std::string* error) {
  const std::string dir = ProgramDirectory();
  std::string first_refusal;
  for (const std::string& path : AlphabetPlaces(dir)) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) return LoadStationAlphabet(path, codes, error);
    if (first_refusal.empty()) {
      first_refusal = OpenFailureReason(path, S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    }
  }
  *error = std::string("cannot find ") + kAlphabetFileName + " for the simulated band";
  if (!first_refusal.empty()) *error += " (" + first_refusal + ")";
  return false;
}

void AppendVaricodeSymbols(const std::array<uint16_t, 128>& codes, const std::string& text,
                           std::vector<uint8_t>* symbols) {
  for (char c : text) {
    const uint8_t ch = static_cast<uint8_t>(c);
    if (ch >= codes.size()) continue;  // as the transmitter: no word, nothing sent
    SendVaricodeWord(codes[ch], [&](bool steady) { symbols->push_back(steady ? SymSteady : SymReverse); });
  }
}

void AppendAsciiSymbols(const std::string& text, std::vector<uint8_t>* symbols) {
  for (char c : text) {
    symbols->push_back(SymSteady);
    for (unsigned b = static_cast<uint8_t>(c) | 0x80u; b != 0; b >>= 1) {
      symbols->push_back((b & 1) != 0 ? SymReverse : SymSteady);
    }
  }
}

std::vector<SimStation> SimBand::DefaultStations() {
  std::vector<SimStation> s(4);
  // A QSO in progress, the nearer station a few Hz off the start frequency.
  s[0].call = "QK1AL";
  s[0].freq_hz = 1003.0;
  s[0].amplitude = 0.25f;
  s[0].first_start_s = 0.3;
  s[0].gap_s = 2.0;
  s[0].partner = 1;
  s[0].drift_hz = 0.3;
  s[0].drift_period_s = 300.0;
  s[0].overs = {
      "\r\nQK2BO de QK1AL: good morning Bob, thanks for the call. You are 599 here with a "
      "clean signal. Name is Alan, QTH is a farm by the river. Rig runs 20 watts to a dipole. "
      "How copy? QK2BO de QK1AL kn\r\n",
      "\r\nQK2BO de QK1AL: all copied Bob, fine business. The weather here is grey with a light "
      "wind, but the band is open. I will QRT for breakfast soon. 73 and thanks for the QSO. "
      "QK2BO de QK1AL sk\r\n",
      "\r\nCQ CQ CQ de QK1AL QK1AL QK1AL pse k\r\n",
  };
  s[1].call = "QK2BO";
  s[1].freq_hz = 1500.0;
  s[1].amplitude = 0.18f;
  s[1].gap_s = 2.0;
  s[1].partner = 0;
  s[1].drift_hz = 0.4;
  s[1].drift_period_s = 200.0;
  s[1].overs = {
      "\r\nQK1AL de QK2BO: hello Alan, nice to meet you. Your signal is 579 with some QSB. "
      "Name is Bob, my rig is a homebrew transceiver at 5 watts to a vertical. Antenna is "
      "new this week. QK1AL de QK2BO kn\r\n",
      "\r\nQK1AL de QK2BO: roger roger, enjoy breakfast. 73 Alan, hope to meet you again on "
      "the band. QK1AL de QK2BO sk\r\n",
      "\r\nQK1AL de QK2BO: tnx QSO, 73\r\n",
  };
  // A caller in the 7-bit ASCII framing: switch the alphabet to read it.
  s[2].call = "QK3CA";
  s[2].freq_hz = 700.0;
  s[2].amplitude = 0.15f;
  s[2].ascii = true;
  s[2].first_start_s = 6.0;
  s[2].gap_s = 25.0;
  s[2].drift_hz = 0.2;
  s[2].drift_period_s = 180.0;
  s[2].overs = {"\r\nCQ CQ CQ de QK3CA QK3CA QK3CA in ASCII pse k\r\n"};
  // A long ragchew that overlaps everything else, weaker.
  s[3].call = "QK4DE";
  s[3].freq_hz = 1850.0;
  s[3].amplitude = 0.1f;
  s[3].first_start_s = 12.0;
  s[3].gap_s = 8.0;
  s[3].drift_hz = 0.3;
  s[3].drift_period_s = 260.0;
  s[3].overs = {
      "\r\nQK5FG de QK4DE: the new antenna is up at last, a loop in the garden trees. "
      "Noise is down by two S units and the band sounds full this morning. QK5FG de QK4DE "
      "kn\r\n",
      "\r\nQK5FG de QK4DE: yes the club meets on Tuesday, bring the kit you built and we "
      "will test it on the dummy load. QK5FG de QK4DE kn\r\n",
  };
  return s;
}

SimBand::SimBand(const std::array<uint16_t, 128>& codes, std::vector<SimStation> stations,
                 uint32_t seed, float noise_rms)
    : codes_(codes), random_(seed), noise_(0.0f, noise_rms) {
  for (size_t i = 0; i < stations.size(); ++i) {
    auto live = std::make_unique<Live>(stations[i]);
    live->start_at = static_cast<uint64_t>(stations[i].first_start_s * kModemSampleRate);
    stations_.push_back(std::move(live));
  }
  // A station that answers is silent until its partner has sent an over.
  for (size_t i = 0; i < stations_.size(); ++i) {
    const int p = stations_[i]->config.partner;
    if (p >= 0 && static_cast<size_t>(p) < i &&
        stations_[p]->config.partner == static_cast<int>(i)) {
      stations_[i]->waiting_for_partner = true;
    }
  }
}

double SimBand::Seconds() const { return static_cast<double>(clock_) / kModemSampleRate; }

double SimBand::StationFreq(size_t i) const {
  const SimStation& c = stations_[i]->config;
  return c.freq_hz + c.drift_hz * std::sin(2 * kPi * Seconds() / c.drift_period_s);
}

bool SimBand::StationOn(size_t i) const { return stations_[i]->modulator.carrier_on(); }

void SimBand::BeginOver(size_t i) {
  Live& s = *stations_[i];
  s.symbols.clear();
  s.next = 0;
  s.symbols.insert(s.symbols.end(), kPreambleSymbols, SymReverse);
  if (!s.config.overs.empty()) {
    const std::string& text = s.config.overs[s.over % s.config.overs.size()];
    if (s.config.ascii) {
      AppendAsciiSymbols(text, &s.symbols);
    } else {
      AppendVaricodeSymbols(codes_, text, &s.symbols);
    }
  }
  ++s.over;
  s.symbols.insert(s.symbols.end(), kPostambleSymbols, SymSteady);
  s.sending = true;
}

void SimBand::EndOver(size_t i) {
  Live& s = *stations_[i];
  s.sending = false;
  const int p = s.config.partner;
  if (p >= 0 && static_cast<size_t>(p) < stations_.size()) {
    Live& other = *stations_[p];
    other.waiting_for_partner = false;
    other.start_at = clock_ + static_cast<uint64_t>(other.config.gap_s * kModemSampleRate);
    s.waiting_for_partner = true;
    return;
  }
  // A little randomness, so lone stations drift in and out of step with the rest.
  std::uniform_real_distribution<double> jitter(0.0, 0.3 * s.config.gap_s);
  s.start_at =
      clock_ + static_cast<uint64_t>((s.config.gap_s + jitter(random_)) * kModemSampleRate);
}

void SimBand::NextPeriod(size_t i) {
  Live& s = *stations_[i];
  if (!s.sending && !s.waiting_for_partner && clock_ >= s.start_at) BeginOver(i);
  uint8_t symbol = SymOff;
  if (s.sending) {
    symbol = s.symbols[s.next++];
    if (s.next == s.symbols.size()) EndOver(i);
  }
  s.modulator.process({&symbol, 1}, nco::HzToWord(StationFreq(i)), s.audio);
  s.audio_pos = 0;
}

bool SimBand::Receive(float* rx, size_t n, int) {
  for (size_t k = 0; k < n; ++k) {
    float band = noise_(random_);
    for (size_t i = 0; i < stations_.size(); ++i) {
      Live& s = *stations_[i];
      if (s.audio_pos == s.audio.size()) NextPeriod(i);
      band += s.audio[s.audio_pos++];
    }
    const float own = own_pos_ < own_.size() ? own_[own_pos_++] : 0.0f;
    if (own != 0.0f) {
      own_hold_ = kBandHoldSamples;
    } else if (own_hold_ > 0) {
      --own_hold_;
    }
    const float target = own_hold_ > 0 ? kBandGainWhileTransmitting : 1.0f;
    band_gain_ += std::clamp(target - band_gain_, -kBandGainStep, kBandGainStep);
    rx[k] = band_gain_ * band + kOwnLevel * own;
    ++clock_;
  }
  if (own_pos_ == own_.size()) {
    own_.clear();
    own_pos_ = 0;
  }
  return true;
}

void SimBand::Transmit(const float* tx, size_t n) { own_.insert(own_.end(), tx, tx + n); }

}  // namespace kavel
