// Operating panel drawing: 8 x 8 text on rows 12 pixels apart, in 80 columns.
#include "operating/operating_panel.h"

#include <cmath>

#include "platform/framebuffer.h"
#include "station/option_values.h"

namespace kavel::operating {

namespace {

// Draws the operating panel into an image it keeps, from two sources: the view handed to Show and
// the station figures Update pulls from a callback. Show repaints the whole image and keeps
// nothing of the view, so the caller shows it again after a change. Update repaints only the
// station row, when its figures differ from those last drawn. Both raise one changed flag, which
// Update returns and clears.
constexpr uint32_t kBackground = 0x101828;
constexpr uint32_t kLabel = 0x8890A8;
constexpr uint32_t kValue = 0xFFFFFF;
constexpr uint32_t kTyping = 0xFFFF55;
constexpr uint32_t kMacroName = 0x55FFFF;
constexpr uint32_t kMessage = 0xFFFF55;
constexpr uint32_t kWarning = 0xFF5555;
constexpr int kCell = 8;
constexpr int kMargin = 8;
constexpr int kRowY[] = {4, 16, 32, 44, 58, 70, 82};
constexpr int kStationRow = 6;

// Column counts characters from the margin and row indexes kRowY. The columns leave room for
// label, longest value and cursor: Call takes 5 + 15 + 1 = 21 cells, and Name starts at 22.
struct Place {
  Field field;
  int column;
  int row;
};
// Label and value of each field, by text column.
constexpr Place kPlaces[] = {
    {Field::kCall, 0, 0},    {Field::kName, 22, 0}, {Field::kRstSent, 50, 0},
    {Field::kRstReceived, 64, 0}, {Field::kQth, 0, 1},
};

// The Alt-letters once, so that every key fits the row's 78 columns.
constexpr const char* kKeyHelp =
    "Alt + C Call  N Name  R Sent  S Rcvd  Q QTH  W Wipe  L Log  B Station list";

std::string WholeDb(double db) { return std::to_string(std::lround(db)) + " dB"; }

}  // namespace

// An absent argument leaves its text empty, which DrawStationLine skips with its label; a meter
// without a figure gives "--" instead.
StationLine StationLineFor(std::optional<double> tx_level_db, std::optional<SignalMeasures> measures) {
  StationLine line;
  if (tx_level_db) line.tx_level = TxLevelText(*tx_level_db) + " dB";
  if (measures) {
    line.snr = measures->snr_db ? WholeDb(*measures->snr_db) : "--";
    line.imd = measures->imd_db ? WholeDb(*measures->imd_db) : "--";
  }
  return line;
}

OperatingPanel::OperatingPanel() : image_(kScreenWidth, kPanelHeight, kBackground) {}

void OperatingPanel::Show(const PanelView& view) {
  image_.FillRect(0, 0, image_.width(), image_.height(), kBackground);
  for (const Place& place : kPlaces) {
    const FieldInfo& info = InfoOf(place.field);
    const bool typing = view.editing == place.field;
    const int x = kMargin + place.column * kCell;
    const int y = kRowY[place.row];
    const std::string label = std::string(info.label) + " ";
    image_.Text(x, y, label, typing ? kTyping : kLabel);
    // While a field is typed, its stored value is hidden behind the text so far and a cursor.
    const std::string value =
        typing ? view.typed + "_" : (view.qso != nullptr ? view.qso->Get(place.field) : "");
    image_.Text(x + static_cast<int>(label.size()) * kCell, y, value, typing ? kTyping : kValue);
  }
  if (!view.began.empty()) {
    image_.Text(kMargin + 50 * kCell, kRowY[1], "Began ", kLabel);
    image_.Text(kMargin + 56 * kCell, kRowY[1], view.began, kValue);
  }
  for (int i = 0; i < kMacroCount; ++i) {
    // Five macros to a row, 16 cells each: i = 7 lands at x = 8 + 2 * 128 = 264 on row 3. "S-F10 "
    // takes 6 cells, leaving 10 for the name.
    const int x = kMargin + (i % 5) * 16 * kCell;
    const int y = kRowY[2 + i / 5];
    const std::string key = "S-F" + std::to_string(i + 1) + " ";
    image_.Text(x, y, key, kLabel);
    image_.Text(x + static_cast<int>(key.size()) * kCell, y, view.macro_names[static_cast<size_t>(i)],
                kMacroName);
  }
  if (view.message.empty()) {
    image_.Text(kMargin, kRowY[4], kKeyHelp, kLabel);
  } else {
    image_.Text(kMargin, kRowY[4], view.message.substr(0, 78), kMessage);
  }
  if (!view.warning.empty()) image_.Text(kMargin, kRowY[5], view.warning.substr(0, 78), kWarning);
  // The fill above erased the station row too, so it is redrawn from the figures kept.
  DrawStationLine();
  changed_ = true;
}

void OperatingPanel::DrawStationLine() {
  const int y = kRowY[kStationRow];
  // Update calls this without clearing the image, so the old figures must be erased here.
  image_.FillRect(0, y, image_.width(), kCell, kBackground);
  // Label and figure, by text column: the level under the call, the meter under the name.
  struct Item {
    int column;
    const char* label;
    const std::string* value;
  };
  const Item items[] = {{0, "TX ", &station_.tx_level}, {22, "S/N ", &station_.snr}, {36, "IMD ", &station_.imd}};
  for (const Item& item : items) {
    if (item.value->empty()) continue;
    const int x = kMargin + item.column * kCell;
    const std::string label = item.label;
    image_.Text(x, y, label, kLabel);
    image_.Text(x + static_cast<int>(label.size()) * kCell, y, *item.value, kValue);
  }
}

bool OperatingPanel::Update() {
  if (station_source_) {
    StationLine now = station_source_();
    if (now != station_) {
      station_ = std::move(now);
      DrawStationLine();
      changed_ = true;
    }
  }
  // Reported once per change; the flag starts true, so the first call returns true.
  const bool changed = changed_;
  changed_ = false;
  return changed;
}

}  // namespace kavel::operating
