// The re-encoding assembly mode's dialog: frame size, bit rate and codec of the re-encoded
// edit, and which encoder will do it. Built in code; lives only while RunEncodeDialog runs.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "assembly/uEncodeProfile.h"

class QComboBox;
class QLabel;
class QLineEdit;
class TThemedButton;

// One frame-size choice.
struct TPreset {
  const char* Caption;
  int32_t Width;
  int32_t Height;
  int32_t BitrateKbps;
};

inline constexpr TPreset kEncodePresets[] = {
    {"1280x720 (720p)", 1280, 720, 8000},
    {"1920x1080 (1080p)", 1920, 1080, 16000},
    {"2560x1440 (1440p)", 2560, 1440, 28000},
    {"3840x2160 (4K)", 3840, 2160, 50000},
};
inline constexpr int kDefaultPreset = 1;

class TEncodeDialog : public QDialog {
 public:
  TEncodeDialog(QWidget* owner, const std::string& initial_codec);

  // The answer after the OK result, by the dialog's reading rules.
  TEncodeProfile Answer() const;
  void UpdateEncoderLabel();

  QComboBox* cbSize;
  QLineEdit* edBitrate;
  QComboBox* cbCodec;
  QLabel* lblEncoder;
  TThemedButton* btnOk;
  TThemedButton* btnCancel;
};

// Asks for the profile; true when confirmed. On false the profile is left as it was.
bool RunEncodeDialog(QWidget* owner, TEncodeProfile& profile, const std::string& initial_codec);

// For tests: called with the dialog once it is built, instead of running it modally; returns
// the dialog's result (QDialog::Accepted or Rejected). Empty restores the modal run.
void SetEncodeDialogHook(std::function<int(TEncodeDialog& dialog)> hook);
